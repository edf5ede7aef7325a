#pragma once

#include <bmc/export.h>
#include <platform/blob_handler.hpp>

namespace blobs
{

// The BIOS configuration blob: the manager's file-writing handler with a read
// side that serves the stored file.
class BMC_EXPORT WriteBiosHandler : public WriteHandler
{
  public:
    using WriteHandler::WriteHandler;
    ~WriteBiosHandler() override;

    std::vector<uint8_t> read(uint16_t session, uint32_t offset, uint32_t requestedSize) override;
};

} // namespace blobs

extern "C" BMC_EXPORT std::unique_ptr<blobs::GenericBlobInterface> createHandler();
