#pragma once
// What the interposers use for their own files: raw system calls (the
// interposed functions would take them otherwise), the warnings, the
// transaction log, and the model file an environment variable names.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace sim::preload
{

int sysOpen(const char* path, int flags, mode_t mode = 0);
void sysClose(int fd);
void sysWriteAll(int fd, const std::string& text);

// The whole file; false when it cannot be read.
bool readFile(const char* path, std::string& out);

// A line "sim-i2c: what" on standard error.
void warn(const std::string& what);

// The C library's mmap.
void* realMmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset);

std::string hex(const uint8_t* data, std::size_t len);

// Appends line, with "pid", to the log at path in one write.
void appendLog(const std::string& path, nlohmann::ordered_json line);

// Appends the line that build() makes; without a log nothing is built.
template <typename Build>
void logLine(const std::string& path, Build&& build)
{
    if (!path.empty())
        appendLog(path, build());
}

// The model file that an environment variable names, read again when it
// changes (inode, size or mtime).
class ModelFile
{
  public:
    explicit ModelFile(const char* env) : env_(env) {}

    enum class Change
    {
        Unnamed, // the variable names no file
        Same,    // nothing new: keep the model (also after a warning)
        Gone,    // a newly named file that does not exist: no model
        Text,    // text holds the new file, dir its directory
    };
    Change check(std::string& text, std::string& dir);

    const std::string& path() const { return path_; }

  private:
    const char* env_;
    bool loaded_ = false;
    std::string path_;
    struct stat stat_ = {};
};

} // namespace sim::preload
