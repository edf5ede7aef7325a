#pragma once

// Positioned access to a block device; offsets are 64-bit on every build.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace vmdisk
{

// Opens the block device "/dev/" + name; -1 after printing errorFormat (one
// %s) on failure: EINVAL for a name with a "." or ".." component, ENOTBLK
// for anything there but a block device.
int openDevice(const char* name, int flags, const char* errorFormat);

// The size in bytes by BLKGETSIZE64.
bool deviceSize(int fd, uint64_t& size);

// One pread or pwrite of length bytes at offset. A length that is negative
// or beyond capacity (the bytes at buffer) fails with EINVAL before any
// transfer. On failure errorFormat (one %s) is printed. A read that gets
// fewer bytes than asked succeeds only when it reached the end of the
// device (BLKGETSIZE64), the rest of the length zero-filled; ended early
// inside it, with the size unknown or the size 0, it fails without a
// message.
bool readAt(int fd, void* buffer, size_t capacity, int64_t offset, int length, size_t& count,
            const char* errorFormat);
bool writeAt(int fd, const void* buffer, size_t capacity, int64_t offset, int length, size_t& count,
             const char* errorFormat);

} // namespace vmdisk
