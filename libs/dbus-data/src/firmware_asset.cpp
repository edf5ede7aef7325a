// Firmware versions by purpose and the BMC's asset data.

#include "c_texts.hpp"
#include "mapper.hpp"
#include "names.hpp"
#include "table_reader.hpp"
#include <vantic.h>

#include <string>

using namespace vantic;

namespace
{

// Both purposes are matched as prefixes of each Version object's Purpose text by versionByPurpose,
// so any Purpose that begins with one of these texts also counts.
constexpr const char* bmcPurpose = "xyz.openbmc_project.Software.Version.VersionPurpose.BMC";
constexpr const char* hostPurpose = "xyz.openbmc_project.Software.Version.VersionPurpose.Host";

// The Version of the last Software.Version object whose Purpose begins
// with `purpose`.
int versionByPurpose(const char* purpose, char** out)
{
    // A null out fails before any bus call is made.
    if (!out)
        return resultBusFailure;
    return guarded([&] {
        static const char* const columns[] = {"Purpose", "Version"};
        TextTable table;
        // Reads Purpose and Version of every Software.Version object under softwareRoot, so row[0]
        // is Purpose and row[1] is Version, in the order of columns.
        int r = readTable(names::softwareRoot, names::softwareVersionInterface, columns, 2, table);
        if (r != resultOk)
            return r;
        // Rows missing either cell are skipped, and each later match replaces the earlier one, so
        // with two matching objects the last in table order wins.
        const std::string* version = nullptr;
        for (const auto& row : table)
            if (row[0] && row[1] && row[0]->starts_with(purpose))
                version = &*row[1];
        // Finding no matching object is not an error: the result is resultOk and *out is left as
        // the caller set it.
        if (!version)
            return resultOk;
        return handOut(*version, out);
    });
}

} // namespace

extern "C" {

BMC_EXPORT int getBMCFirmwareVersion(char** out)
{
    return versionByPurpose(bmcPurpose, out);
}

BMC_EXPORT int getBiosFirmwareVersion(char** out)
{
    return versionByPurpose(hostPurpose, out);
}

BMC_EXPORT int getBMCProperty(const char* property, char** out)
{
    return guarded([&] {
        std::vector<std::string> paths;
        const std::string below = std::string(names::motherboardObject) + "/";
        int r =
            matchingPaths(names::inventoryService, below.c_str(), names::bmcItemInterface, paths);
        // Only the first matching path is read; with no BMC item below the motherboard the call
        // returns resultOk and leaves *out untouched.
        if (r != resultOk || paths.empty())
            return r;
        return getDbusPropertyString(names::inventoryService, paths.front().c_str(),
                                     names::inventoryAssetInterface, property, out);
    });
}

BMC_EXPORT int getBMCManufacturer(char** out)
{
    return getBMCProperty("Manufacturer", out);
}

BMC_EXPORT int getBMCModel(char** out)
{
    return getBMCProperty("Model", out);
}

BMC_EXPORT int getBMCSerialNumber(char** out)
{
    return getBMCProperty("SerialNumber", out);
}

BMC_EXPORT int getBMCPartNumber(char** out)
{
    return getBMCProperty("PartNumber", out);
}

} // extern "C"
