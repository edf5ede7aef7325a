// Event repository parameters: 8 to 11 (RAID, component 9) and 140 to 143
// (SAS-IT, component 15). Every failure answers 0xFF.
#include <vector>

#include <compbook/compbook.hpp>
#include <toskar/codes.hpp>
#include <toskar/params.hpp>
#include <toskar/toskar.hpp>

namespace toskar
{
namespace
{

constexpr uint8_t raidComponent = repoComponentRaid;
constexpr uint8_t sasitComponent = repoComponentSasit;
constexpr unsigned recordSize = compBookEventSize;
// A bulk read whose records from the start fit this many bytes is the last.
constexpr uint64_t lastChunkBytes = 15099;
// SAS-IT bulk answers whose records exceed this many bytes fail rather than being cut short.
constexpr unsigned sasitAnswerLimit = 61440;

void raidInfo(const Data&, Out& out)
{
    RAIDRepos_T info{};
    if (GetRAIDRepositoryInfo(0, &info) != 0)
        return out.status(status::failure);
    // The record starts at answer byte 1, and the length counts that leading byte.
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

void sasitInfo(const Data&, Out& out)
{
    RAIDRepos_T info{};
    if (GetSASITRepositoryInfo(&info) != 0)
        return out.status(status::failure);
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

template <uint8_t Component>
void oneRecord(const Data& d, Out& out)
{
    uint8_t record[recordSize]{};
    // The record number comes from request bytes 0 to 3.
    if (Get_CompBook_Event_Record(Component, d.u32(0), record) != 0)
        return out.status(status::failure);
    out.put(1, record, recordSize);
    out.length(1 + recordSize);
}

// From zero-based index i: u32 c, the last-chunk flag, c records.
template <uint8_t Component>
void bulkRead(const Data& d, Out& out)
{
    const uint32_t index = d.u32(0);
    CompRepoInfo_T header{};
    if (Get_CompBook_ReposInfo(Component, &header) != 0)
        return out.status(status::failure);
    if (header.currentCount == 0)
        return out.status(status::repositoryEmpty);
    // An index equal to the stored count is allowed: remaining is then 0, so the answer has count
    // 0, flag 0xFF and length 6.
    if (header.currentCount < index)
        return out.status(status::beyondStored);

    const uint32_t remaining = header.currentCount - index;
    // Computed in 64 bits so that a large remaining count cannot overflow the product.
    const uint8_t flag = uint64_t{remaining} * recordSize <= lastChunkBytes ? 0xFF : 0x00;
    unsigned count = 0;
    if (remaining != 0)
    {
        // File 000000 has no position 99.
        const uint32_t start = index < 99 ? index : index + 1;
        std::vector<uint8_t> records(compbook::recordsPerFile * recordSize);
        if (Get_All_CompBook_Event_Record(Component, start, &count, records.data()) != 0)
            return out.status(status::failure);
        // The count is clamped to what the buffer holds, so the copy below never reads past it.
        if (count > compbook::recordsPerFile)
            count = compbook::recordsPerFile;
        if (Component == sasitComponent && count * recordSize > sasitAnswerLimit)
            return out.status(status::failure);
        out.put(6, records.data(), count * recordSize);
    }
    // Answer layout: bytes 1 to 4 hold the record count, byte 5 the last-chunk flag, and records
    // start at byte 6.
    out.u32(1, count);
    *out.at(5) = flag;
    out.length(6 + count * recordSize);
}

void raidClear(const Data&, Out& out)
{
    if (ClearRAIDEventLog(0) != 0)
        out.status(status::failure);
}

void sasitClear(const Data&, Out& out)
{
    if (ClearSASITEventLog(0) != 0)
        out.status(status::failure);
}

} // namespace

// An unknown parameter gives nullptr.
Handler repositoryHandler(uint8_t param)
{
    switch (param)
    {
        case 8: return raidInfo;
        case 9: return oneRecord<raidComponent>;
        case 10: return bulkRead<raidComponent>;
        case 11: return raidClear;
        case 140: return sasitInfo;
        case 141: return oneRecord<sasitComponent>;
        case 142: return bulkRead<sasitComponent>;
        case 143: return sasitClear;
        default: return nullptr;
    }
}

} // namespace toskar
