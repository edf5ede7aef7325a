// The blob manager's file-writing handler as the stand-in host supplies it:
// open makes a session, write fills it, commit writes the file, close drops
// it, stat gives the size. Each operation names itself on stdout, so a test
// sees which code a virtual call reached.

#include <platform/blob_handler.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace blobs
{

namespace
{
// The indented "host" prefix marks which virtual function ran, apart from main's result lines.
void reached(const char* operation)
{
    std::printf("  host WriteHandler::%s\n", operation);
}
} // namespace

WriteHandler::WriteHandler(const char* blobId, const char* filePath) :
    blobId(blobId), filePath(filePath)
{}

bool WriteHandler::canHandleBlob(const std::string& path)
{
    reached("canHandleBlob");
    return path == blobId;
}

std::vector<std::string> WriteHandler::getBlobIds()
{
    reached("getBlobIds");
    return {blobId};
}

bool WriteHandler::deleteBlob(const std::string&)
{
    reached("deleteBlob");
    return false;
}

// The size is the file's current size on disk, 0 if it can't be stat'ed, not the size of an open
// session's data.
bool WriteHandler::stat(const std::string& path, BlobMeta* meta)
{
    reached("stat(path)");
    if (path != blobId)
        return false;
    struct ::stat st
    {};
    meta->blobState = 0;
    meta->size = ::stat(filePath, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    return true;
}

bool WriteHandler::open(uint16_t id, uint16_t flags, const std::string& path)
{
    reached("open");
    // One session at a time: open fails while one exists, whatever its id.
    if (path != blobId || session)
        return false;
    session = std::make_unique<WriteBiosSession>(WriteBiosSession{id, path, flags, {}});
    return true;
}

std::vector<uint8_t> WriteHandler::read(uint16_t, uint32_t, uint32_t)
{
    reached("read");
    return {};
}

// The buffer grows to offset plus length and the gap is zero-filled; writing 2 bytes at offset 4
// of an empty session gives 6 bytes, the first 4 zero. size_t keeps the sum from wrapping at 32
// bits.
bool WriteHandler::write(uint16_t id, uint32_t offset, const std::vector<uint8_t>& data)
{
    reached("write");
    if (!session || session->sessionId != id)
        return false;
    auto& bytes = session->data;
    if (bytes.size() < size_t{offset} + data.size())
        bytes.resize(size_t{offset} + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
    return true;
}

bool WriteHandler::writeMeta(uint16_t, uint32_t, const std::vector<uint8_t>&)
{
    reached("writeMeta");
    return false;
}

// Truncates the file and writes all data in one call; a short write fails the commit. The session
// stays open, so later writes and commits still work.
bool WriteHandler::commit(uint16_t id, const std::vector<uint8_t>&)
{
    reached("commit");
    if (!session || session->sessionId != id)
        return false;
    int fd = ::open(filePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto& bytes = session->data;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close runs in every case; true only if both the write and the close succeeded.
    return ::close(fd) == 0 && ok;
}

bool WriteHandler::close(uint16_t id)
{
    reached("close");
    if (!session || session->sessionId != id)
        return false;
    session.reset();
    return true;
}

bool WriteHandler::stat(uint16_t id, BlobMeta* meta)
{
    reached("stat(session)");
    if (!session || session->sessionId != id)
        return false;
    meta->blobState = 0;
    meta->size = static_cast<uint32_t>(session->data.size());
    return true;
}

bool WriteHandler::expire(uint16_t id)
{
    reached("expire");
    // Expiring is the same as closing the session.
    return close(id);
}

} // namespace blobs
