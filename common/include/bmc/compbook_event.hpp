#pragma once

#include <cstddef>
#include <cstdint>

// The 151-byte warning event record, little-endian, no padding. It travels as
// raw bytes through files, FIFOs and function arguments; producers start
// from zero bytes and leave id and time stamp 0 for the repository writer.
struct __attribute__((packed)) CompBookEvent_T
{
    uint32_t recordId;     // set by the repository writer
    uint32_t recordLength; // always compBookEventSize
    uint32_t timeStamp;    // seconds of local time, set by the repository writer
    uint8_t category;      // WarningSummary entry the warning counts in
    uint8_t reserved[9];   // zero
    uint8_t flag;          // 1 when the condition is entered, 0 when it ends
    char text[128];        // NUL-padded; readers stop at the first NUL
};

constexpr uint32_t compBookEventSize = 151;
// Bytes that a repository reader looks at on their own: id, length, time
// stamp and category.
constexpr unsigned compBookEventHeadSize = 13;

static_assert(sizeof(CompBookEvent_T) == compBookEventSize);
static_assert(offsetof(CompBookEvent_T, recordId) == 0);
static_assert(offsetof(CompBookEvent_T, recordLength) == 4);
static_assert(offsetof(CompBookEvent_T, timeStamp) == 8);
static_assert(offsetof(CompBookEvent_T, category) == 12);
static_assert(offsetof(CompBookEvent_T, reserved) == 13);
static_assert(offsetof(CompBookEvent_T, flag) == 22);
static_assert(offsetof(CompBookEvent_T, text) == 23);
