#pragma once

#include "compbook_event.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace bmc
{

// A warning record as producers build it: zeros, length 151, category, flag
// and at most 128 bytes of text (no terminator when the text fills them).
inline CompBookEvent_T makeWarningRecord(unsigned char category, unsigned char flag,
                                         std::string_view text)
{
    CompBookEvent_T record;
    std::memset(&record, 0, sizeof record);
    const uint32_t length = compBookEventSize;
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offsetof(CompBookEvent_T, recordLength),
                &length, sizeof length);
    record.category = category;
    record.flag = flag;
    std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
    return record;
}

} // namespace bmc
