#pragma once

// The IPMI blob manager's side of a blob handler plug-in: the handler
// interface, the blob metadata record and the file-writing handler whose
// code, virtual table and type information the manager's process supplies.
// A plug-in derives from WriteHandler and links without its definitions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define BLOBS_PUBLIC __attribute__((visibility("default")))

namespace blobs
{

struct BlobMeta
{
    uint16_t blobState = 0;
    uint32_t size = 0;
    std::vector<uint8_t> metadata;
};

class BLOBS_PUBLIC GenericBlobInterface
{
  public:
    virtual ~GenericBlobInterface() = default;

    virtual bool canHandleBlob(const std::string& path) = 0;
    virtual std::vector<std::string> getBlobIds() = 0;
    virtual bool deleteBlob(const std::string& path) = 0;
    virtual bool stat(const std::string& path, BlobMeta* meta) = 0;
    virtual bool open(uint16_t session, uint16_t flags, const std::string& path) = 0;
    virtual std::vector<uint8_t> read(uint16_t session, uint32_t offset,
                                      uint32_t requestedSize) = 0;
    virtual bool write(uint16_t session, uint32_t offset, const std::vector<uint8_t>& data) = 0;
    virtual bool writeMeta(uint16_t session, uint32_t offset, const std::vector<uint8_t>& data) = 0;
    virtual bool commit(uint16_t session, const std::vector<uint8_t>& data) = 0;
    virtual bool close(uint16_t session) = 0;
    virtual bool stat(uint16_t session, BlobMeta* meta) = 0;
    virtual bool expire(uint16_t session) = 0;
};

// The open session of a WriteHandler.
struct WriteBiosSession
{
    uint32_t sessionId = 0;
    std::string path;
    uint32_t flags = 0;
    std::vector<uint8_t> data;
};

// Writes the blob's data into the file at filePath.
class BLOBS_PUBLIC WriteHandler : public GenericBlobInterface
{
  public:
    WriteHandler(const char* blobId, const char* filePath);
    ~WriteHandler() override {}

    bool canHandleBlob(const std::string& path) override;
    std::vector<std::string> getBlobIds() override;
    bool deleteBlob(const std::string& path) override;
    bool stat(const std::string& path, BlobMeta* meta) override;
    bool open(uint16_t session, uint16_t flags, const std::string& path) override;
    std::vector<uint8_t> read(uint16_t session, uint32_t offset, uint32_t requestedSize) override;
    bool write(uint16_t session, uint32_t offset, const std::vector<uint8_t>& data) override;
    bool writeMeta(uint16_t session, uint32_t offset, const std::vector<uint8_t>& data) override;
    bool commit(uint16_t session, const std::vector<uint8_t>& data) override;
    bool close(uint16_t session) override;
    bool stat(uint16_t session, BlobMeta* meta) override;
    bool expire(uint16_t session) override;

  protected:
    const char* blobId;
    std::unique_ptr<WriteBiosSession> session;
    const char* filePath;
};

} // namespace blobs
