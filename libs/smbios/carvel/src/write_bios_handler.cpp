/*
 * Gives the BIOS configuration blob a read that serves its stored file through readFileRange, and
 * exports createHandler, which builds that handler for the "/bioscfg" blob stored at
 * /var/lib/smbios/bioscfg.
 */
#include "write_bios_handler.hpp"

#include <carvel/file_range.hpp>

namespace blobs
{

WriteBiosHandler::~WriteBiosHandler() = default;

// Needs no open session.
std::vector<uint8_t> WriteBiosHandler::read(uint16_t, uint32_t offset, uint32_t requestedSize)
{
    // The session is ignored; filePath, set by the base constructor, names the file read.
    return carvel::readFileRange(filePath, offset, requestedSize);
}

} // namespace blobs

std::unique_ptr<blobs::GenericBlobInterface> createHandler()
{
    return std::make_unique<blobs::WriteBiosHandler>("/bioscfg", "/var/lib/smbios/bioscfg");
}
