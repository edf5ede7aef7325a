/*
 * Mirrors each drive's read data into the inventory manager and sets slot health on the SMBIOS
 * disk objects. updateDriveInventory compares the data with per-bus caches of serial, presence,
 * status flags and SMART warnings, writes only the groups that changed, then updates the caches.
 * Slot health looks up the disk object whose Name ends in the slot number. Inventory writes go
 * through setBoolProperty or setStringProperty, which log failures instead of throwing.
 */
#include <dravik/drive_inventory.hpp>

#include <bmc/names.hpp>

#include <dbus/mapper.hpp>

#include <charconv>
#include <exception>
#include <limits>

namespace dravik::nvme
{

namespace
{

constexpr const char* nvmeStatusInterface = "xyz.openbmc_project.Nvme.Status";

// SMART warning bits; a 0 bit signals the condition.
constexpr struct
{
    uint8_t mask;
    const char* property;
} smartFaults[] = {
    {0x01, "CapacityFault"}, {0x02, "TemperatureFault"},  {0x04, "DegradesFault"},
    {0x08, "MediaFault"},    {0x10, "BackupDeviceFault"},
};

// An uncached bus reads as an empty string, so any non-empty first value differs from it.
std::string cached(const std::unordered_map<int, std::string>& cache, int bus)
{
    auto it = cache.find(bus);
    return it == cache.end() ? std::string() : it->second;
}

// Parses the SMART text as hex, so "fd" gives 0xFD. Empty or malformed text gives 0xFF, which sets
// no fault below.
unsigned smartByte(const std::string& text)
{
    unsigned w = 0xFF;
    if (text.empty())
        return w;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), w, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return 0xFF;
    return w;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void DriveInventory::updateDriveInventory(const NvmeDriveConfig& config, bool present,
                                          const NvmeDriveData& data, const std::string& path)
{
    const int bus = config.busID;
    PropertyBus& s = bus_; // every write goes to the inventory manager

    auto shown = presence_.find(bus);
    // With no cached presence this is false, so the first call writes the asset group only when
    // the serial differs from the cache.
    const bool presenceChanged = shown != presence_.end() && shown->second != present;
    if (data.serialNumber != cached(serials_, bus) || presenceChanged)
    {
        setBoolProperty(s, bmc::names::inventoryService, path, bmc::names::inventoryItemInterface,
                        "Present", present);
        setStringProperty(s, bmc::names::inventoryService, path,
                          bmc::names::inventoryAssetInterface, "Manufacturer", data.vendor);
        setStringProperty(s, bmc::names::inventoryService, path,
                          bmc::names::inventoryAssetInterface, "SerialNumber", data.serialNumber);
        setStringProperty(s, bmc::names::inventoryService, path,
                          bmc::names::inventoryAssetInterface, "Model", data.modelNumber);
        setStringProperty(s, bmc::names::inventoryService, path, nvmeStatusInterface,
                          "DriveLifeUsed", data.driveLifeUsed);
        serials_[bus] = data.serialNumber;
        presence_[bus] = present;
    }

    if (data.statusFlags != cached(statusFlags_, bus))
    {
        setStringProperty(s, bmc::names::inventoryService, path, nvmeStatusInterface, "StatusFlags",
                          data.statusFlags);
        statusFlags_[bus] = data.statusFlags;
    }

    if (data.smartWarnings == cached(smartWarnings_, bus))
        return;
    setStringProperty(s, bmc::names::inventoryService, path, nvmeStatusInterface, "SmartWarnings",
                      data.smartWarnings);
    // The five fault booleans are rewritten only when the SMART text changed. With "fd", bit 0x02
    // is 0, so only TemperatureFault is true.
    const unsigned w = smartByte(data.smartWarnings);
    for (const auto& fault : smartFaults)
        setBoolProperty(s, bmc::names::inventoryService, path, nvmeStatusInterface, fault.property,
                        (w & fault.mask) == 0);
    smartWarnings_[bus] = data.smartWarnings;
}

void DriveInventory::setDiskSlotHealth(uint8_t slot, bool health)
{
    std::vector<std::string> paths;
    try
    {
        // A failing mapper call leaves health unchanged and logs nothing.
        paths = bus_.getSubTreePaths("/", 0, {diskInterface});
    }
    catch (const std::exception&)
    {
        return;
    }
    for (const auto& path : paths)
    {
        std::string name;
        try
        {
            // A Name of another type reads as empty and so matches no slot. A failing read ends
            // the whole search.
            name =
                bus_.getString(bmc::names::smbiosService, path, diskInterface, "Name").value_or("");
        }
        catch (const std::exception&)
        {
            return;
        }
        auto number = diskSlotOfName(name);
        if (!number || *number != slot)
            continue;
        try
        {
            bus_.setBool(bmc::names::smbiosService, path, diskInterface, "Health", health);
        }
        catch (const std::exception&)
        {
            // Not noticed: the next change of the slot writes it again.
        }
        // Only the first object whose name gives this slot is written.
        return;
    }
}

// Returns the trailing number of a name that contains "DiskBP" when no other digit comes before
// it. "Front DiskBP12" gives 12, while "DiskBP", "DiskBP1X" and a digit run beyond int32 give
// nothing.
std::optional<int32_t> diskSlotOfName(std::string_view name)
{
    if (name.find("DiskBP") == std::string_view::npos)
        return std::nullopt;
    // "(\D+)(\d+)" on the whole name: the digits are the run at its end and
    // everything before them is a non-digit.
    std::size_t first = name.size();
    while (first > 0 && isDigit(name[first - 1]))
        --first;
    if (first == 0 || first == name.size())
        return std::nullopt;
    for (std::size_t i = 0; i < first; ++i)
        if (isDigit(name[i]))
            return std::nullopt;
    int32_t value = 0;
    auto [end, ec] = std::from_chars(name.data() + first, name.data() + name.size(), value);
    if (ec != std::errc() || end != name.data() + name.size())
        return std::nullopt;
    return value;
}

} // namespace dravik::nvme
