#pragma once
// The simulated XDMA engine: its DMA buffer and host memory are regular
// files, an operation copies between them at once. Raw system calls only,
// so the interposers can use it.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace sim::xdma
{

// What the model file that SIM_XDMA_MODEL names describes.
struct Engine
{
    std::string logPath; // empty: no log
    int openError = 0;
    int resetError = 0;
    short completion = POLLIN; // POLLERR or POLLHUP: every operation fails, moving nothing
    std::size_t bufferSize = 1 << 20;
    std::string bufferFile;
    std::string hostFile;
    uint64_t hostSize = 16 << 20;
};

// Builds the engine from a parsed model file; modelDir is the default
// backing directory. Throws std::runtime_error (or a JSON error) on a bad
// model.
Engine parseEngine(const nlohmann::json& doc, const std::string& modelDir);

// Opens the DMA buffer's file (made as large as the buffer) and makes sure
// host memory exists: the descriptor, or -1 with errno.
int openBuffer(const Engine& engine, int flags);

// 0, or the errno that mmap of the buffer fails with.
int checkMap(const Engine& engine, std::size_t length, int flags, off_t offset);

// Runs one operation record written to the device: 0 or an errno. what
// describes it for the log.
int run(const Engine& engine, const void* record, std::size_t size, std::string& what);

} // namespace sim::xdma
