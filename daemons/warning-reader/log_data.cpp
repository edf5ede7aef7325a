#include "tamric.h"

#include <algorithm>
#include <cstring>

CompBookEvent_T getLogData(unsigned char category, unsigned char flag, std::string text)
{
    CompBookEvent_T record;
    std::memset(&record, 0, sizeof record);
    uint32_t length = compBookEventSize;
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offsetof(CompBookEvent_T, recordLength),
                &length, sizeof length);
    record.category = category;
    record.flag = flag;
    std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
    return record;
}
