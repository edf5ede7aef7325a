/*
 * Injects read errors for tests. While a ReadFault lives, the read override here fails every read
 * of the one file it was given, matched by device and inode, with EIO. Every other read goes to
 * the next read in symbol lookup order.
 */
#include "read_fault.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace
{

std::atomic<bool> failing{false};
dev_t failingDev;
ino_t failingIno;

} // namespace

namespace merrow_test
{

ReadFault::ReadFault(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("no file to fail reads of: " + path);
    failingDev = st.st_dev;
    failingIno = st.st_ino;
    failing = true;
}

ReadFault::~ReadFault()
{
    failing = false;
}

} // namespace merrow_test

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    struct stat st;
    if (failing && ::fstat(fd, &st) == 0 && st.st_dev == failingDev && st.st_ino == failingIno)
    {
        errno = EIO;
        return -1;
    }
    return next(fd, buf, count);
}
