#pragma once
// The simulated XDMA engine: its DMA buffer and host memory are regular
// files, an operation copies between them at once. Raw system calls only,
// so the interposers can use it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "i2c_model.hpp"

namespace sim::xdma
{

// Opens the DMA buffer's file (made as large as the buffer) and makes sure
// host memory exists: the descriptor, or -1 with errno.
int openBuffer(const i2c::Xdma& model, int flags);

// 0, or the errno that mmap of the buffer fails with.
int checkMap(const i2c::Xdma& model, std::size_t length, int flags, off_t offset);

// Runs one operation record written to the device: 0 or an errno. what
// describes it for the log.
int run(const i2c::Xdma& model, const void* record, std::size_t size, std::string& what);

} // namespace sim::xdma
