// The BMC's Ethernet interfaces, the server's network adapters and their
// ports, and the LLDP switch of a port.

#include "mapper.hpp"
#include "names.hpp"
#include "table_getter.hpp"
#include <vantic.h>

#include <dbus/types.hpp>

#include <new>
#include <optional>
#include <string_view>

using namespace vantic;

namespace
{

// Columns for BMC Ethernet interfaces; fillInterface reads them by position 0 to 3.
constexpr const char* interfaceNames[] = {"InterfaceName", "MACAddress", "NICEnabled",
                                          "DefaultGateway"};
// Address, Origin and PrefixLength of an IP object; fillAddress uses only the first row it gets.
constexpr const char* addressNames[] = {"Address", "Origin", "PrefixLength"};
constexpr const char* adapterNames[] = {"Name",     "Manufacturer", "Model",
                                        "SubModel", "NetworkTech",  "PortNum"};
// A single Name column, read by setLldpEnalbed only to find a port by its Name.
constexpr const char* portNameOnly[] = {"Name"};
// Read by position in fillPort: MaxSpeed is index 4, and Packets and Drop (7 and 8) feed
// dropRateText.
constexpr const char* portNames[] = {"Name",        "MacAddress", "RootBDF", "PortType", "MaxSpeed",
                                     "LldpEnabled", "PhyLink",    "Packets", "Drop"};

// Only an Origin equal to this full text counts as static; any other text becomes originOther.
constexpr std::string_view staticOrigin = "xyz.openbmc_project.Network.IP.AddressOrigin.Static";
// addressOrigin codes: 1 for static, 2 for any other origin, 3 when no address row exists.
constexpr int32_t originStatic = 1;
constexpr int32_t originOther = 2;
constexpr int32_t originNone = 3;

// Words 3, 5 and 6 from the first address object of the interface.
void fillAddress(BmcNetworkInfoEntry& r, const Cell& interfaceName)
{
    TextTable addresses;
    // An empty name would make the root of every interface's addresses.
    if (interfaceName && !interfaceName->empty())
    {
        std::string root = std::string(names::networkRoot) + "/" + *interfaceName;
        // Addresses are read only below this interface's own path, so an InterfaceName of "eth0"
        // reads below networkRoot/eth0.
        int result = readTable({root.c_str(), names::ipInterface, addressNames}, addresses);
        // Out of memory is raised as std::bad_alloc so it leaves the row filler, while any other
        // read failure counts as having no address.
        if (result == resultNoMemory)
            throw std::bad_alloc();
        if (result != resultOk)
            addresses.clear();
    }
    if (addresses.empty())
    {
        // Without an address, both texts come from textField with no value, so
        // freeBmcNetworkInfoEntry can release them like any other field.
        r.ipAddress = textField(std::nullopt);
        r.netmask = textField(std::nullopt);
        r.addressOrigin = originNone;
        return;
    }
    const TextRow& first = addresses.front();
    r.ipAddress = textField(first[0]);
    r.addressOrigin = first[1] == staticOrigin ? originStatic : originOther;
    // PrefixLength is turned into netmask text by netmaskText, and that text is then copied for
    // the row.
    r.netmask = copyTextOrThrow(netmaskText(numberField(first[2])));
}

void fillInterface(BmcNetworkInfoEntry& r, const TextRow& t)
{
    r.interfaceName = textField(t[0]);
    r.macAddress = textField(t[1]);
    r.nicEnabled = numberField(t[2]);
    r.defaultGateway = textField(t[3]);
    r.reserved = 0;
    // The address lookup needs the InterfaceName cell, t[0], to build its path.
    fillAddress(r, t[0]);
}

// One port row with the name of its adapter.
struct PendingPort
{
    // Last path element of the adapter object, copied into each of its ports' adapterName.
    std::string adapter;
    // The port's cells in portNames order.
    TextRow port;
};

void fillPort(port_entry& r, const PendingPort& p)
{
    const TextRow& t = p.port;
    r.adapterName = copyTextOrThrow(p.adapter);
    r.name = textField(t[0]);
    r.macAddress = textField(t[1]);
    r.rootBdf = textField(t[2]);
    r.portType = textField(t[3]);
    // Integer division by 10^9, so 25000000000 gives 25 and 1500000000 gives 1, then clamped to
    // the int32 range.
    r.maxSpeedGbps = clampToInt32(unsignedField(t[4]) / 1'000'000'000u);
    r.lldpEnabled = numberField(t[5]);
    r.phyLink = numberField(t[6]);
    // The drop rate text is built from the Packets and Drop counts, both read as unsigned numbers.
    r.dropRate = copyTextOrThrow(dropRateText(unsignedField(t[7]), unsignedField(t[8])));
}

} // namespace

extern "C" BMC_EXPORT void freeBmcNetworkInfoEntry(BmcNetworkInfoEntry* row)
{
    if (row)
        releaseTexts(row->interfaceName, row->macAddress, row->ipAddress, row->defaultGateway,
                     row->netmask);
}

extern "C" BMC_EXPORT int getNetworkTableInfo(BmcNetworkInfoEntry** rows, int* count)
{
    // One row per EthernetInterface object below networkRoot; each row makes one more table read
    // for its addresses.
    return readRecords({names::networkRoot, names::ethernetInterface, interfaceNames}, rows, count,
                       fillInterface, freeBmcNetworkInfoEntry);
}

extern "C" BMC_EXPORT void free_adapter_entry_content(adapter_entry* row)
{
    if (row)
        releaseTexts(row->name, row->manufacturer, row->model, row->subModel, row->networkTech);
}

extern "C" BMC_EXPORT int getNetAdapterTableInfo(adapter_entry** rows, int* count)
{
    return readRecords(
        {names::motherboardObject, names::netAdapterInterface, adapterNames}, rows, count,
        [](adapter_entry& r, const TextRow& t) {
            r.name = textField(t[0]);
            r.manufacturer = textField(t[1]);
            r.model = textField(t[2]);
            r.subModel = textField(t[3]);
            r.networkTech = textField(t[4]);
            r.portNum = numberField(t[5]);
        },
        free_adapter_entry_content);
}

extern "C" BMC_EXPORT void free_port_entry_content(port_entry* row)
{
    if (row)
        releaseTexts(row->adapterName, row->name, row->macAddress, row->rootBdf, row->portType,
                     row->dropRate);
}

extern "C" BMC_EXPORT int getNetPortTableInfo(port_entry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return guarded([&] {
        std::vector<std::string> adapters;
        // Adapters are the objects below the motherboard whose first service begins with
        // smbiosService; with none found the call returns resultOk before any rows are handed out.
        int r = matchingPaths(names::smbiosService, names::motherboardObject,
                              names::netAdapterInterface, adapters);
        if (r != resultOk || adapters.empty())
            return r;
        std::vector<PendingPort> pending;
        for (const auto& path : adapters)
        {
            TextTable ports;
            r = readTable({path.c_str(), names::networkPortInterface, portNames}, ports);
            // Out of memory ends the call and no rows are handed out.
            if (r == resultNoMemory)
                return r;
            // The ports gathered so far are still the table.
            if (r != resultOk)
                break;
            // The adapter name is the path's last element, so ".../motherboard/nic0" gives "nic0".
            std::string adapter = dbus::ObjectPath(path).filename();
            for (auto& port : ports)
                pending.push_back({adapter, std::move(port)});
        }
        // Ports of all adapters read so far become port_entry rows in one pass, adapter by adapter
        // in mapper order.
        return handOutRecords(pending, rows, count, fillPort, free_port_entry_content);
    });
}

extern "C" BMC_EXPORT int setLldpEnalbed(const char* adapter, const char* port, uint8_t enable)
{
    if (!adapter || !port)
        return resultBusFailure;
    const int result = guarded([&] {
        // The port as its table row shows it: the adapter's path element
        // (word 1) and the port's Name text (word 2), exactly one of them.
        std::vector<std::string> adapters;
        int r = matchingPaths(names::smbiosService, names::motherboardObject,
                              names::netAdapterInterface, adapters);
        if (r != resultOk)
            return r;
        std::optional<TableObject> found;
        for (const auto& path : adapters)
        {
            // Adapters are matched on their exact path element; any other adapter is skipped
            // without reading its ports.
            if (dbus::ObjectPath(path).filename() != adapter)
                continue;
            TextTable ports;
            std::vector<TableObject> objects;
            // objects is indexed by the same i as ports, so objects[i] gives the service and path
            // of the port in row i.
            r = readTable({path.c_str(), names::networkPortInterface, portNameOnly}, ports,
                          &objects);
            if (r != resultOk)
                return resultBusFailure;
            for (std::size_t i = 0; i < ports.size(); ++i)
            {
                // A port with no Name cell never matches.
                if (ports[i][0] != std::string_view(port))
                    continue;
                // A second port with the same adapter and Name makes the target ambiguous, so the
                // call fails rather than pick one.
                if (found)
                    return resultBusFailure;
                found = std::move(objects[i]);
            }
        }
        if (!found)
            return resultBusFailure;
        return setDbusPropertyBool(found->service.c_str(), found->path.c_str(),
                                   names::networkPortInterface, "LldpEnabled", enable != 0);
    });
    // Every result other than resultOk becomes resultBusFailure, so callers see only these two
    // codes.
    return result == resultOk ? resultOk : resultBusFailure;
}
