#pragma once

// Reads of one file fail with EIO while a ReadFault lives: this test's own
// read() stands in front of the C library's for the whole process, the
// libraries under test included.

#include <string>

namespace merrow_test
{

class ReadFault
{
  public:
    // The file at path (which must exist), whatever descriptor reads it.
    explicit ReadFault(const std::string& path);
    ~ReadFault();
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
};

} // namespace merrow_test
