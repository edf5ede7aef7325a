/*
 * Keeps one 76-byte record of 19 pairs of 16-bit counters in a single file shared by every
 * component. Each public call first runs under locking::underCompBookLock for its component. Add
 * and Clear also pass the summaryWriters name, while Get passes none. The sorrel functions then
 * open the file through LockedSummary, which creates it when missing and locks it as a writer or a
 * reader. Add reads the whole record, changes one counter and writes the whole record back at
 * offset 0. Get zero-fills and reads, and Clear writes zeros. The sorrel functions give 0 on
 * success and -1 otherwise.
 */
#include <sorrel/warning_summary.hpp>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locking/compbook_call.hpp>
#include <locking/locked_file.hpp>
#include <locking/unixlib.hpp>

namespace
{

constexpr const char* summaryPath = "/var/compbook/summary.dat";
// 76 bytes, the amount every read and write moves.
constexpr unsigned recordSize = sizeof(WarningSummary);

// The summary file, opened (created when missing), record-locked and
// checked with stat; unlocked and closed when it goes out of scope.
class LockedSummary : public locking::LockedFile
{
  public:
    LockedSummary(const char* path, bool write) :
        locking::LockedFile(path, O_RDWR | O_CREAT | O_CLOEXEC, write), path_(path)
    {
        struct stat st;
        // False both when the open failed and when stat failed, e.g. with the directory missing,
        // so ready() is the single check callers make.
        statOk_ = opened() && stat(path, &st) == 0;
    }

    bool ready() const { return statOk_; }
    bool rewind() const { return lseek(fd(), 0, SEEK_SET) == 0; }
    // Callers treat only a negative result as failure, so a short or empty read of a new file
    // leaves the unread bytes as the caller set them.
    int read(WarningSummary& out) const { return sigwrap_read(fd(), &out, recordSize); }

    // Writes the whole record at offset 0; a short write is a failure.
    int write(const WarningSummary& record) const
    {
        if (!rewind())
        {
            std::puts("lseek failed");
            return -1;
        }
        if (sigwrap_write(fd(), &record, recordSize) != static_cast<int>(recordSize))
        {
            std::printf("Error while writing the data to file %s\n", path_);
            return -1;
        }
        return 0;
    }

  private:
    const char* path_;
    bool statOk_ = false;
};

void applyUpdate(SummaryEntry& entry, unsigned char index, unsigned char type, unsigned char action)
{
    // A type other than 1 or 2 changes nothing, though Add still rewrites the record.
    uint16_t* counter = type == 1 ? &entry.first : type == 2 ? &entry.second : nullptr;
    if (counter == nullptr)
        return;
    // Type-1 entries 3, 4 and 17 are flags: action 0 sets them to 1 rather than counting. Other
    // counters count up to 255 and stay there. Action 1 stops at 0, and any action above 1 resets
    // to 0.
    const bool flagEntry = type == 1 && (index == 3 || index == 4 || index == 17);
    switch (action)
    {
        case 0:
            if (flagEntry)
                *counter = 1;
            else if (*counter < 255)
                ++*counter;
            break;
        case 1:
            if (*counter != 0)
                --*counter;
            break;
        default: *counter = 0; break;
    }
}

// One lock for the writers of every component: they share one file.
constexpr const char* summaryWriters = "summary";

} // namespace

namespace sorrel
{

int addSummaryAt(const char* path, unsigned char index, unsigned char type, unsigned char action)
{
    // Checked here too because the sorrel function can be called directly; it guards entry[index].
    if (index >= summaryEntries)
        return -1;
    LockedSummary file(path, true);
    if (!file.ready())
        return -1;
    // Zeroed so that reading a just-created empty file yields an all-zero record to update.
    WarningSummary record{};
    if (!file.rewind())
        return -1;
    // A read error must not rebuild the record from zeros: that would wipe
    // every other counter.
    if (file.read(record) < 0)
        return -1;
    applyUpdate(record.entry[index], index, type, action);
    return file.write(record);
}

int getSummaryAt(const char* path, WarningSummary* out)
{
    LockedSummary file(path, false);
    if (!file.ready())
        return -1;
    // Zeroed first so that a new, empty file reads as all zeros with a result of 0.
    std::memset(out, 0, recordSize);
    if (!file.rewind())
        return -1;
    if (file.read(*out) < 0)
    {
        // Zeroed again on a read error so the caller never sees part of a record.
        std::memset(out, 0, recordSize);
        return -1;
    }
    return 0;
}

int clearSummaryAt(const char* path)
{
    LockedSummary file(path, true);
    if (!file.ready())
        return -1;
    return file.write(WarningSummary{});
}

} // namespace sorrel

int Add_Summary(unsigned char comp, unsigned char index, unsigned char type, unsigned char action)
{
    // An index out of range fails before any lock is taken.
    if (index >= summaryEntries)
        return -1;
    return locking::underCompBookLock(comp, summaryWriters, [&] {
        return sorrel::addSummaryAt(summaryPath, index, type, action);
    });
}

int Get_Summary(unsigned char comp, WarningSummary* out)
{
    // Passes no writers' name, unlike Add and Clear, so readers take only the component lock
    // before the file's own lock.
    return locking::underCompBookLock(comp, nullptr,
                                      [&] { return sorrel::getSummaryAt(summaryPath, out); });
}

int Clear_Summary(unsigned char comp)
{
    return locking::underCompBookLock(comp, summaryWriters,
                                      [&] { return sorrel::clearSummaryAt(summaryPath); });
}
