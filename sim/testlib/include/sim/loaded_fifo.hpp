#pragma once

// A FIFO at a path whose writer end this process holds open, loaded with
// whole contents: a reader that opens it gets the bytes at once instead of
// end of file or a wait. Code that must refuse what is no regular file is
// tested with it, as reading it would otherwise succeed. The FIFO stays when
// this goes; the writer end is closed.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim
{

class LoadedFifo
{
  public:
    LoadedFifo(const std::string& path, std::vector<unsigned char> contents) :
        contents_(std::move(contents))
    {
        if (mkfifo(path.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        reload();
    }
    ~LoadedFifo() { close(fd_); }
    LoadedFifo(const LoadedFifo&) = delete;
    LoadedFifo& operator=(const LoadedFifo&) = delete;

    // Drops what is left in the pipe and puts the whole contents in again.
    void reload()
    {
        unsigned char drop[4096];
        while (read(fd_, drop, sizeof drop) > 0)
        {}
        if (write(fd_, contents_.data(), contents_.size()) !=
            static_cast<ssize_t>(contents_.size()))
            throw std::runtime_error("cannot load the FIFO");
    }

  private:
    std::vector<unsigned char> contents_;
    int fd_ = -1;
};

} // namespace sim
