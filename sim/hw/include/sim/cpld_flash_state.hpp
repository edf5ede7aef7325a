#pragma once
// The state file of a simulated CPLD configuration flash: this header at
// offset 0, then the pages of 16 bytes. Shared by the model and the tests
// that read back what a run left.

#include <cstddef>
#include <cstdint>

namespace sim::i2c
{

inline constexpr std::size_t kFlashPageSize = 16;
inline constexpr char kFlashMagic[8] = {'c', 'p', 'l', 'd', 'f', 'l', 's', '1'};

struct FlashState
{
    char magic[8];
    uint32_t pages;         // capacity
    uint32_t enabled;       // configuration interface enabled
    uint32_t done;          // status bit 8
    uint32_t fail;          // status bit 13
    uint32_t busy;          // status reads that still report busy
    uint32_t counter;       // page address counter
    uint32_t pendingLength; // bytes the next read returns
    uint8_t pending[16];
    uint32_t transfers; // I2C requests that reached the device
    uint32_t erases;
    uint32_t programmed; // page programs
    uint32_t refreshes;
    uint32_t lost;         // commands sent while busy
    uint32_t rejected;     // commands not understood or not allowed
    uint32_t early;        // page programs ignored: sent before their settle time
    uint64_t erasedAt;     // CLOCK_MONOTONIC ns of the last erase, 0 for none
    uint64_t programmedAt; // of the last page program since then, 0 for none
    uint32_t reserved[10];
};
static_assert(sizeof(FlashState) == 136);
static_assert(offsetof(FlashState, pages) == 8);
static_assert(offsetof(FlashState, pending) == 36);
static_assert(offsetof(FlashState, transfers) == 52);
static_assert(offsetof(FlashState, erasedAt) == 80);

// Pages start here in the state file.
inline constexpr std::size_t kFlashDataOffset = 256;

} // namespace sim::i2c
