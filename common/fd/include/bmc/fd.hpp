#pragma once

// The one owner of a file descriptor and the one of a stdio stream: closed
// when the owner goes, on every path. Only inline code over the C library,
// so code that must not pull the C++ runtime in (the NSS module) may use
// it. A close is never retried (after EINTR Linux has already released the
// descriptor) and never changes errno: an error path that returns after its
// owner went still reports its own errno.

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace bmc
{

class Fd
{
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // The descriptor, no longer owned (-1 when none was).
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor held and takes fd (-1: none).
    void reset(int fd = -1)
    {
        const int old = fd_;
        fd_ = fd;
        if (old >= 0 && old != fd)
        {
            const int saved = errno;
            ::close(old);
            errno = saved;
        }
    }

  private:
    int fd_ = -1;
};

class File
{
  public:
    File() = default;
    explicit File(std::FILE* file) : file_(file) {}
    ~File() { reset(); }
    File(File&& other) noexcept : file_(other.release()) {}
    File& operator=(File&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    // The stream, no longer owned (nullptr when none was).
    std::FILE* release()
    {
        std::FILE* const file = file_;
        file_ = nullptr;
        return file;
    }

    // Closes the stream held and takes file (nullptr: none).
    void reset(std::FILE* file = nullptr)
    {
        std::FILE* const old = file_;
        file_ = file;
        if (old != nullptr && old != file)
        {
            const int saved = errno;
            std::fclose(old);
            errno = saved;
        }
    }

  private:
    std::FILE* file_ = nullptr;
};

} // namespace bmc
