#pragma once

// A fresh directory under /tmp for one test, removed with everything in it
// when it goes out of scope.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sim
{

class TempDir
{
  public:
    // "/tmp/<prefix>.XXXXXX", mode 0700; throws when it cannot be made.
    explicit TempDir(const std::string& prefix)
    {
        std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace sim
