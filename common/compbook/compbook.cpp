// 64-bit directory offsets and inode numbers also in 32-bit builds: the
// 32-bit readdir fails with EOVERFLOW on file systems with large ones.
#define _FILE_OFFSET_BITS 64

#include <compbook/compbook.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locking/compbook_call.hpp>
#include <locking/locked_file.hpp>
#include <locking/unixlib.hpp>

namespace
{

// Production repository directory: every exported function below passes it as dir, so each file
// path is this prefix followed by a component file name.
constexpr const char* repositoryDir = "/var/compbook/";

#ifdef COMPBOOK_TOSKAR
// Number of bytes GetCompBookEvt reads at each record start to get the id and length. A record
// whose start lies fewer than this many bytes before the end of the file makes the scan fail.
constexpr unsigned headReadSize = 16;
// Prints the exported function's name on its own line, since puts adds the newline. The other
// build makes this a no-op.
void sayName(const char* name)
{
    std::puts(name);
}
#else
constexpr unsigned headReadSize = 13;
void sayName(const char*) {}
#endif
// headOf reads from buffers of this size, so it may not be smaller than compBookEventHeadSize.
static_assert(headReadSize >= compBookEventHeadSize);

// Paths of the repository files; false when the path does not fit.
using Path = char[PATH_MAX];

// Builds "<dir><comp>_Hdr.dat" with comp zero-padded to three digits, so dir "/var/compbook/" and
// comp 9 give "/var/compbook/009_Hdr.dat". snprintf returns the length it wanted, so a result of
// sizeof path or more means the name was truncated and false is returned.
bool headerPath(Path& path, const char* dir, int comp)
{
    int n = std::snprintf(path, sizeof path, "%s%03d_Hdr.dat", dir, comp);
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// Same scheme for a record file, with the file number padded to six digits: comp 9 and file 2 give
// "009_000002.dat".
bool recordPath(Path& path, const char* dir, int comp, uint32_t file)
{
    int n = std::snprintf(path, sizeof path, "%s%03d_%06u.dat", dir, comp, file);
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// A data file, opened and record-locked for one operation: for reading
// as it is, for writing created when missing.
class DataFile : public locking::LockedFile
{
  public:
    // Readers open read-only and never create, so a missing file fails to open. Writers open
    // read-write and create. write is also passed on to LockedFile.
    DataFile(const char* path, bool write) :
        locking::LockedFile(path, write ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC,
                            write)
    {}

    // Positions the descriptor at an absolute offset. Offsets above LONG_MAX are refused before
    // the cast to off_t, and success requires lseek to report exactly that offset.
    bool seek(uint64_t offset) const
    {
        if (offset > static_cast<uint64_t>(LONG_MAX))
            return false;
        return lseek(fd(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    // Reads until count bytes or end of file; bytes read, or -1.
    long readUpTo(void* buf, unsigned count) const
    {
        // A zero-byte read is end of file and ends the loop early. A result smaller than count
        // therefore means the file was shorter, and callers compare it with the count they need.
        unsigned done = 0;
        while (done < count)
        {
            int n = sigwrap_read(fd(), static_cast<char*>(buf) + done, count - done);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += static_cast<unsigned>(n);
        }
        return done;
    }
    bool writeAll(const void* buf, unsigned count) const
    {
        unsigned done = 0;
        while (done < count)
        {
            int n = sigwrap_write(fd(), static_cast<const char*>(buf) + done, count - done);
            // A write of zero bytes also counts as failure, which keeps the loop from spinning
            // without progress.
            if (n <= 0)
                return false;
            done += static_cast<unsigned>(n);
        }
        return true;
    }
    bool size(uint64_t& out) const
    {
        struct stat st;
        // The size comes from fstat on the open descriptor. A negative st_size is reported as
        // failure rather than converted.
        if (fstat(fd(), &st) != 0 || st.st_size < 0)
            return false;
        out = static_cast<uint64_t>(st.st_size);
        return true;
    }
};

// The header file holds the fields at the build's offsets; padding is zero.
using HeaderBytes = uint8_t[sizeof(CompRepoInfo_T)];

void encode(const CompRepoInfo_T& h, HeaderBytes& b)
{
    // Zeroing first makes the two bytes between recordSize and maxCount in the aligned 20-byte
    // layout come out as zeros in the file.
    std::memset(b, 0, sizeof b);
    const uint16_t recordSize = h.recordSize;
    // Each field goes through a local of its own width to its offsetof position, so the bytes
    // match this build's layout without copying the struct itself.
    const uint32_t fields[] = {h.maxCount, h.currentCount, h.lastRecordId, h.lastSlot};
    constexpr size_t offsets[] = {
        offsetof(CompRepoInfo_T, maxCount), offsetof(CompRepoInfo_T, currentCount),
        offsetof(CompRepoInfo_T, lastRecordId), offsetof(CompRepoInfo_T, lastSlot)};
    std::memcpy(b + offsetof(CompRepoInfo_T, recordSize), &recordSize, sizeof recordSize);
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(b + offsets[i], &fields[i], sizeof fields[i]);
}

// Inverse of encode: each field is read from its offsetof position. With the zero-filled input
// GetCompBook passes for a short file, every missing field decodes as 0.
CompRepoInfo_T decode(const HeaderBytes& b)
{
    uint16_t recordSize;
    uint32_t fields[4];
    constexpr size_t offsets[] = {
        offsetof(CompRepoInfo_T, maxCount), offsetof(CompRepoInfo_T, currentCount),
        offsetof(CompRepoInfo_T, lastRecordId), offsetof(CompRepoInfo_T, lastSlot)};
    std::memcpy(&recordSize, b + offsetof(CompRepoInfo_T, recordSize), sizeof recordSize);
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(&fields[i], b + offsets[i], sizeof fields[i]);
    CompRepoInfo_T h{};
    h.recordSize = recordSize;
    h.maxCount = fields[0];
    h.currentCount = fields[1];
    h.lastRecordId = fields[2];
    h.lastSlot = fields[3];
    return h;
}

// Id and length of a record: the two fields needed to match a record by id and to step to the next
// one.
struct RecordHead
{
    uint32_t id;
    uint32_t length;
};

// Both fields are copied by memcpy from their CompBookEvent_T offsets, so bytes needs no
// particular alignment.
RecordHead headOf(const uint8_t* bytes)
{
    RecordHead head;
    std::memcpy(&head.id, bytes + offsetof(CompBookEvent_T, recordId), sizeof head.id);
    std::memcpy(&head.length, bytes + offsetof(CompBookEvent_T, recordLength), sizeof head.length);
    return head;
}

// Slot of a record id in a ring of maxCount slots (1..maxCount; 0 when
// maxCount is 0), the record file that holds a slot and its position there.
uint32_t slotOf(uint32_t id, uint32_t maxCount)
{
    if (maxCount == 0)
        return 0;
    // Ids 1..maxCount map onto themselves and then repeat. With maxCount 1000, id 1000 gives slot
    // 1000 and id 1001 gives slot 1.
    uint32_t slot = id % maxCount;
    return slot == 0 ? maxCount : slot;
}

uint32_t fileOf(uint32_t slot)
{
    // Slots 1..99 fall in file 0 and each further hundred in its own file: slot 99 is in file 0,
    // slots 100..199 in file 1, and slot 1000 in file 10.
    return slot / compbook::recordsPerFile;
}

#ifdef COMPBOOK_TOSKAR
uint32_t positionOf(uint32_t slot)
{
    // Index within the slot's file. In file 0, slot n sits at n-1 (slot 1 at 0, slot 99 at 98).
    // From slot 100 on, it is slot % 100 (slot 100 at 0, slot 250 at 50).
    return slot < compbook::recordsPerFile ? slot - 1 : slot % compbook::recordsPerFile;
}
#endif

bool fileExists(const char* path)
{
    // Only checks existence, which lets callers return their own not-found code before opening.
    return access(path, F_OK) == 0;
}

// A reader of the component's files, and a writer, which also takes the
// writers' own lock of the component.
template <typename Operation>
int asReader(int comp, Operation operation)
{
    // Runs operation under the component's shared lock alone, passing nullptr where asWriter
    // passes the writers' lock name.
    return locking::underCompBookLock(comp, nullptr, operation);
}

template <typename Operation>
int asWriter(int comp, Operation operation)
{
    // Name of the writers' lock: "COMPBOOK" plus the three-digit component, such as "COMPBOOK014".
    // Sixteen bytes hold it for every unsigned char component.
    char name[16];
    std::snprintf(name, sizeof name, "COMPBOOK%03d", comp);
    return locking::underCompBookLock(comp, name, operation);
}

#ifdef COMPBOOK_TOSKAR
// Local time in seconds: the UTC offset is rounded toward zero to whole
// minutes. Computed in 64 bits so that a 32-bit time_t cannot overflow.
uint32_t localTimeStamp()
{
    time_t now = std::time(nullptr);
    // Offset used when localtime_r fails; it is then added exactly like a computed one.
    long offset = -60;
    struct tm local;
    // tzset loads the current time zone setting first, because localtime_r is not required to do
    // so itself.
    tzset();
    if (localtime_r(&now, &local) != nullptr)
        offset = local.tm_gmtoff / 60 * 60;
    else
        std::puts("Error in representing calendar time ");
    // The sum is cut to 32 bits only at the end.
    return static_cast<uint32_t>(static_cast<int64_t>(now) + offset);
}
#endif

} // namespace

namespace compbook
{

// Returns -1 on a null out, a path that does not fit, or an open, seek or read error. Returns -2
// when the header file does not exist, which UpdateCompBookRepositoryInfo uses to decide whether
// to create one.
int GetCompBook(const char* dir, int comp, CompRepoInfo_T* out)
{
    Path path;
    if (out == nullptr || !headerPath(path, dir, comp))
        return -1;
    std::printf("GetCompBook : FileName %s\n", path);
    if (!fileExists(path))
        return -2;
    DataFile file(path, false);
    if (!file.opened())
        return -1;
    if (!file.seek(0))
    {
        std::puts("lseek failed");
        return -1;
    }
    // A short header reads its missing bytes as zero.
    HeaderBytes bytes{};
    if (file.readUpTo(bytes, sizeof bytes) < 0)
    {
        std::printf("Error while reading the file %s\n", path);
        return -1;
    }
    *out = decode(bytes);
    return 0;
}

int UpdateCompBook(const char* dir, int comp, const CompRepoInfo_T& header)
{
    Path path;
    if (!headerPath(path, dir, comp))
        return -1;
    std::printf("UpdateCompBook : FileName %s\n", path);
    // Created when missing and never truncated. The full encoded struct is either written from
    // offset 0 or -1 is returned, so a success replaces every byte of the struct's size.
    DataFile file(path, true);
    if (!file.opened())
        return -1;
    if (!file.seek(0))
    {
        std::puts("lseek failed");
        return -1;
    }
    HeaderBytes bytes;
    encode(header, bytes);
    if (!file.writeAll(bytes, sizeof bytes))
    {
        std::printf("Error while writing the data to file %s\n", path);
        return -1;
    }
    return 0;
}

// Deletes the header and every record file of the component (the names
// "%03d_*.dat"), then writes a header with zero counters. Without a readable
// header the new one gets the initial record size and maximum count.
int ClearCompBook(const char* dir, int comp)
{
    // Zero-initialised, so after a failed read only the two defaults below are set and everything
    // else is 0.
    CompRepoInfo_T header{};
    if (GetCompBook(dir, comp, &header) != 0)
    {
        header.recordSize = defaultRecordSize;
        header.maxCount = defaultMaxCount;
    }

    bool deleted = false;
    char pattern[16];
    // The pattern also matches "<comp>_Hdr.dat", so the header is deleted with the record files
    // and rewritten below. comp 7 gives "007_*.dat", which does not match "0070_000001.dat".
    std::snprintf(pattern, sizeof pattern, "%03d_*.dat", comp);
    if (DIR* d = opendir(dir))
    {
        // Becomes true once the directory is open, and any read or unlink error turns it false. If
        // the directory cannot be opened, it stays false.
        deleted = true;
        for (;;)
        {
            // readdir returns null both at the end and on error. errno is cleared first so the two
            // can be told apart.
            errno = 0;
            struct dirent* entry = readdir(d);
            if (entry == nullptr)
            {
                if (errno != 0)
                    deleted = false;
                break;
            }
            if (fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0)
                continue;
            // A file already gone (ENOENT) counts as deleted. Unlinking relative to the
            // directory's descriptor avoids rebuilding the full path.
            if (unlinkat(dirfd(d), entry->d_name, 0) != 0 && errno != ENOENT)
                deleted = false;
        }
        closedir(d);
    }

    // The header is written even when deleting failed, so the counters are always reset; the
    // result then still reports -1.
    header.currentCount = 0;
    header.lastRecordId = 0;
    header.lastSlot = 0;
    std::printf("Current Count %d Max count %d\n", 0, static_cast<int>(header.maxCount));
    if (UpdateCompBook(dir, comp, header) != 0)
        return -1;
    return deleted ? 0 : -1;
}

// Copies the records from start to the end of start's record file, never
// more than the file's slots left from start.
int GetAllCompBookEvt(const char* dir, int comp, uint32_t start, uint32_t* count, uint8_t* out)
{
    if (out == nullptr || count == nullptr)
    {
        std::fputs("Output Buffer NULL", stdout);
        return -1;
    }
    *count = 0;
    CompRepoInfo_T header{};
    if (int rc = GetCompBook(dir, comp, &header); rc != 0)
    {
        std::fputs("RAID Repository read is failed", stdout);
        return rc;
    }
    // The caller's buffer holds 100 records of the event size.
    const uint32_t recordSize = header.recordSize;
    // A record size of zero would divide below, and one above the event size would make the copy
    // larger than the caller's 100-event buffer.
    if (recordSize == 0 || recordSize > compBookEventSize)
        return -1;

    Path path;
    // start is read as file number times 100 plus position: start 100 selects file 1 at position
    // 0.
    if (!recordPath(path, dir, comp, start / recordsPerFile))
        return -1;
    if (!fileExists(path))
    {
        std::fputs("No of Entry to retrive is exceeded the current entry", stdout);
        return -3;
    }
    DataFile file(path, false);
    uint64_t fileSize = 0;
    if (!file.opened() || !file.size(fileSize))
        return -1;

    // Example with record size R: start 100 and a file holding 51 records give offset 0, remaining
    // 51R, inFile 51 and slotsLeft 100, so 51 records are copied.
    const uint32_t position = start % recordsPerFile;
    const uint64_t offset = uint64_t{recordSize} * position;
    const int64_t remaining = static_cast<int64_t>(fileSize) - static_cast<int64_t>(offset);
    uint32_t records = 0;
    // A remaining of zero, with start exactly at the end of the file, gives zero records and a
    // successful empty read. A negative remaining is refused after the print.
    if (remaining > 0)
    {
        const uint64_t inFile = static_cast<uint64_t>(remaining) / recordSize;
        const uint32_t slotsLeft = recordsPerFile - position;
        records = inFile < slotsLeft ? static_cast<uint32_t>(inFile) : slotsLeft;
    }
    std::printf("Entry to retrieve %d RecfSize %d remaining bytes %d read offset %d",
                static_cast<int>(records), static_cast<int>(recordSize),
                static_cast<int>(remaining), static_cast<int>(offset));

    // At most 100 times recordSize, since recordSize is capped at the event size above.
    const unsigned bytes = records * recordSize;
    if (remaining < 0 || !file.seek(offset) ||
        file.readUpTo(out, bytes) != static_cast<long>(bytes))
    {
        std::fputs("Error while reading the Record Header", stdout);
        return -1;
    }
    *count = records;
    return 0;
}

int GetCompBookEvt(const char* dir, int comp, uint32_t id, uint8_t* out)
{
    if (out == nullptr)
    {
        std::fputs("Output Buffer NULL", stdout);
        return -1;
    }
    CompRepoInfo_T header{};
    if (int rc = GetCompBook(dir, comp, &header); rc != 0)
        return rc;
    // Id 0 and ids above the last one given out are never stored, so both give -3.
    if (id == 0 || id > header.lastRecordId)
        return -3;
    uint32_t slot;
    if (header.lastRecordId > header.maxCount)
    {
        // Wrapped: the oldest maxCount ids are overwritten.
        if (id <= header.lastRecordId - header.maxCount)
            return -3;
        // With lastRecordId 1200 and maxCount 1000, ids 1..200 are refused, and id 1100 goes to
        // slot 100 in file 1.
        slot = slotOf(id, header.maxCount);
    }
    else
    {
        if (id > header.currentCount)
            return -3;
        // Before any wrap, the slot is the id itself.
        slot = id;
    }

    Path path;
    if (!recordPath(path, dir, comp, fileOf(slot)))
        return -1;
    std::printf("GetCompBookEvt : FileName %s", path);
    if (!fileExists(path))
        return -3;
    DataFile file(path, false);
    uint64_t fileSize = 0;
    // An empty record file holds no record and gives -1 here, not -3.
    if (!file.opened() || !file.seek(0) || !file.size(fileSize) || fileSize == 0)
        return -1;

    // Walks the file record by record, using each head's own length to reach the next, and stops
    // at the first head whose id matches.
    for (uint64_t offset = 0; offset < fileSize;)
    {
        std::printf("File Size %d Offset %d", static_cast<int>(fileSize), static_cast<int>(offset));
        uint8_t headBytes[headReadSize];
        if (!file.seek(offset) ||
            file.readUpTo(headBytes, sizeof headBytes) != static_cast<long>(sizeof headBytes))
            return -1;
        const RecordHead head = headOf(headBytes);
        std::printf("Reclength %d RecID %d", static_cast<int>(head.length),
                    static_cast<int>(head.id));
        // A zero length would never advance offset, so the scan stops with an error.
        if (head.length == 0)
            return -1;
        if (head.id == id)
        {
            // The copy is capped at both the header's record size and the event size, so it never
            // exceeds one CompBookEvent_T in the caller's buffer.
            uint32_t length = head.length;
            if (length > header.recordSize)
                length = header.recordSize;
            if (length > compBookEventSize)
                length = compBookEventSize;
            // Fewer bytes than the fixed fields would leave the caller's
            // record partly unwritten.
            if (length < offsetof(CompBookEvent_T, text))
                return -1;
            // Rereads from the record's start, so the copy begins with the head fields.
            if (!file.seek(offset) || file.readUpTo(out, length) != static_cast<long>(length))
                return -1;
            return 0;
        }
        offset += head.length;
    }
    // Reaching the end of the file without the id gives -1, not -3.
    return -1;
}

#ifdef COMPBOOK_TOSKAR
int AddCompBook(const char* dir, int comp, uint8_t* record)
{
    if (record == nullptr)
        return -1;
    RecordHead head = headOf(record);
    // Only full-size events are accepted. The same length is the write size and the stride used to
    // place the slot in its file.
    if (head.length != compBookEventSize)
        return -1;

    CompRepoInfo_T header{};
    if (GetCompBook(dir, comp, &header) == -1)
        return -1;
    // Components 9 and 15 overwrite their oldest slot instead; a ring of
    // no slots (also a missing header) is full for all.
    const bool wraps = comp == 9 || comp == 15;
    if (header.maxCount == 0 || (!wraps && header.currentCount >= header.maxCount))
    {
        std::printf("CompBook Event Repos is Full. CompType %d", comp);
        return -2;
    }
    // currentCount stops at maxCount. For the wrapping components, ids keep increasing while the
    // count stays at the ring size.
    if (header.currentCount < header.maxCount)
        ++header.currentCount;

    const uint32_t id = header.lastRecordId + 1;
    header.lastRecordId = id;
    // Id and time stamp are written into the caller's own record, so the caller can read the
    // assigned id from it after the call.
    std::memcpy(record + offsetof(CompBookEvent_T, recordId), &id, sizeof id);
    const uint32_t stamp = localTimeStamp();
    std::memcpy(record + offsetof(CompBookEvent_T, timeStamp), &stamp, sizeof stamp);

    // Example with maxCount 1000: id 250 gives slot 250, file 2 and position 50, so the record is
    // written at 50 times its length.
    const uint32_t slot = slotOf(id, header.maxCount);
    header.lastSlot = slot;
    std::printf("Adding the RecID %u %u %u %u", id, header.currentCount, header.maxCount, slot);

    Path path;
    if (!recordPath(path, dir, comp, fileOf(slot)))
        return -1;
    std::printf("AddCompBook : FileName %s", path);
    {
        DataFile file(path, true);
        if (!file.opened())
            return -1;
        if (!file.seek(uint64_t{positionOf(slot)} * head.length))
        {
            std::puts("lseek failed");
            return -1;
        }
        if (!file.writeAll(record, head.length))
        {
            std::printf("Error while writing the data to file %s\n", path);
            return -1;
        }
    }
    // A record that the header does not count is lost to every reader.
    return UpdateCompBook(dir, comp, header);
}
#else
// Creates the header with defaults only when GetCompBook reports it missing (-2). An existing
// header is kept and just printed, and any other read error fails.
int UpdateCompBookRepositoryInfo(const char* dir, int comp)
{
    CompRepoInfo_T header{};
    // Only the low eight bits name the files: comp 265 reads and writes component 9's header,
    // while the message below prints 265.
    int rc = GetCompBook(dir, comp & 0xFF, &header);
    if (rc == -2)
    {
        header = CompRepoInfo_T{defaultRecordSize, defaultMaxCount, 0, 0, 0};
        rc = UpdateCompBook(dir, comp & 0xFF, header);
    }
    if (rc != 0)
    {
        std::printf("Error in initializing the CompBook Repository Info for Component %d", comp);
        return -1;
    }
    std::printf("Max count %d Current Count %d\n", static_cast<int>(header.maxCount),
                static_cast<int>(header.currentCount));
    return 0;
}
#endif

} // namespace compbook

int Get_CompBook_ReposInfo(unsigned char comp, CompRepoInfo_T* out)
{
    sayName("Get_CompBook_ReposInfo");
    // comp is an unsigned char, so paths always get exactly three digits. The lambda captures by
    // reference and runs inside the lock call.
    return asReader(comp, [&] { return compbook::GetCompBook(repositoryDir, comp, out); });
}

int Update_CompBook_ReposInfo(unsigned char comp, CompRepoInfo_T header)
{
    sayName("Update_CompBook_ReposInfo");
    return asWriter(comp, [&] { return compbook::UpdateCompBook(repositoryDir, comp, header); });
}

int Clear_CompBook_Repos(unsigned char comp)
{
    sayName("Clear_CompBook_Repos");
    return asWriter(comp, [&] { return compbook::ClearCompBook(repositoryDir, comp); });
}

int Get_CompBook_Event_Record(unsigned char comp, unsigned id, unsigned char* out)
{
    sayName("Get_CompBook_Event_Record");
    return asReader(comp, [&] { return compbook::GetCompBookEvt(repositoryDir, comp, id, out); });
}

int Get_All_CompBook_Event_Record(unsigned char comp, unsigned start, unsigned* count,
                                  unsigned char* out)
{
    sayName("Get_All_CompBook_Event_Record");
    return asReader(
        comp, [&] { return compbook::GetAllCompBookEvt(repositoryDir, comp, start, count, out); });
}

#ifdef COMPBOOK_TOSKAR
int Add_CompBook_Event_Record(unsigned char comp, unsigned char* record)
{
    sayName("Add_CompBook_Event_Record");
    return asWriter(comp, [&] { return compbook::AddCompBook(repositoryDir, comp, record); });
}
#else
int UpdateCompBookRepositoryInfo(int comp)
{
    // comp is masked here for the lock and passed whole to the inner function, which masks it
    // again for the file names.
    return asWriter(comp & 0xFF,
                    [&] { return compbook::UpdateCompBookRepositoryInfo(repositoryDir, comp); });
}
#endif
