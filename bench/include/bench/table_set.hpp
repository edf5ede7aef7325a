/*
 * Provides what every benchmark table is built from. JSON fixtures describe fake services and
 * their objects, and an sd-bus loop repeats the object-mapper and property calls a table read
 * makes. A wrapper runs a libvantic getter and frees its rows. Fixtures nest property inside
 * object inside services. The bare loop lists paths with subTree, then calls getAll per path, and
 * check turns negative sd-bus results into exceptions. Table bundles a name, fixture, libvantic
 * read, bare loop and minimum-count labels, and tables() lists the inventory, sensor and network
 * entries.
 */
#pragma once

// The libvantic tables as the benchmarks use them: fixtures of the fake
// services with n objects per table, each table's libvantic read, and a bare
// sd-bus loop making the calls that read makes (one GetSubTree plus one
// GetAll per object, every reply read).

#include <vantic.h>

#include <sim/testlib.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace bench
{

using sim::Json;

constexpr const char* mapperService = "xyz.openbmc_project.ObjectMapper";
constexpr const char* mapperPath = "/xyz/openbmc_project/object_mapper";
constexpr const char* motherboard = "/xyz/openbmc_project/inventory/system/chassis/motherboard";
constexpr const char* inventoryService = "xyz.openbmc_project.Inventory.Manager";
constexpr const char* mdrService = "xyz.openbmc_project.Smbios.MDR_V2";

// ---- fixtures -------------------------------------------------------------

inline Json property(const std::string& name, const std::string& type, Json value)
{
    // Each property carries its D-Bus type signature beside the value, e.g. "s" text, "d" double,
    // "u" unsigned.
    return {{"name", name}, {"type", type}, {"value", std::move(value)}};
}

inline Json object(const std::string& path, const std::string& interface, Json properties)
{
    // Every object built here carries exactly one interface.
    return {{"path", path},
            {"interfaces", {{{"name", interface}, {"properties", std::move(properties)}}}}};
}

// `n` objects "<root>/<stem><k>" with texts for `texts` and numbers for
// `numbers`.
inline Json objects(int n, const std::string& root, const std::string& stem,
                    const std::string& interface, const std::vector<const char*>& texts,
                    const std::vector<const char*>& numbers)
{
    // For example, objects(2, motherboard, "cpu", iface, {"Name"}, {"CoreCount"}) gives
    // .../motherboard/cpu0 and cpu1. Their Name is "Name 0" and "Name 1", and their CoreCount is
    // 1000 and 1001, typed "u".
    Json list = Json::array();
    for (int k = 0; k < n; ++k)
    {
        Json props = Json::array();
        for (auto* t : texts)
            props.push_back(property(t, "s", std::string(t) + " " + std::to_string(k)));
        for (auto* d : numbers)
            props.push_back(property(d, "u", 1000 + k));
        list.push_back(object(root + "/" + stem + std::to_string(k), interface, props));
    }
    return list;
}

// Moves each service's object list into the result. Every fixture built here sets the mapper flag.
inline Json services(std::vector<std::pair<std::string, Json>> byService)
{
    Json s = Json::array();
    for (auto& [name, objs] : byService)
        s.push_back({{"name", name}, {"objects", std::move(objs)}});
    return {{"mapper", true}, {"services", std::move(s)}};
}

// Each sensor at <root>/s<k> has three interfaces: the value with its limits and unit, then the
// critical and warning thresholds. Sensors differ only in Value, 40.5 plus the index.
inline Json sensors(int n, const std::string& root)
{
    Json list = Json::array();
    for (int k = 0; k < n; ++k)
        list.push_back(
            {{"path", root + "/s" + std::to_string(k)},
             {"interfaces",
              {{{"name", "xyz.openbmc_project.Sensor.Value"},
                {"properties",
                 {property("Value", "d", 40.5 + k), property("MaxValue", "d", 127),
                  property("MinValue", "d", -128),
                  property("Unit", "s", "xyz.openbmc_project.Sensor.Value.Unit.DegreesC")}}},
               {{"name", "xyz.openbmc_project.Sensor.Threshold.Critical"},
                {"properties",
                 {property("CriticalAlarmHigh", "b", false),
                  property("CriticalAlarmLow", "b", false), property("CriticalHigh", "d", 90),
                  property("CriticalLow", "d", 5)}}},
               {{"name", "xyz.openbmc_project.Sensor.Threshold.Warning"},
                {"properties",
                 {property("WarningAlarmHigh", "b", false), property("WarningAlarmLow", "b", false),
                  property("WarningHigh", "d", 80), property("WarningLow", "d", 10)}}}}}});
    return services({{"xyz.openbmc_project.HwmonTempSensor", list}});
}

inline Json interfacesWithAddresses(int n)
{
    Json list = Json::array();
    for (int k = 0; k < n; ++k)
    {
        // Each interface k gives two objects: the Ethernet interface at .../network/eth<k> and one
        // IP object at .../eth<k>/ipv4/a. bareNetwork's IP search below each interface path
        // therefore has one address to find.
        std::string name = "eth" + std::to_string(k);
        std::string path = "/xyz/openbmc_project/network/" + name;
        list.push_back(object(
            path, "xyz.openbmc_project.Network.EthernetInterface",
            {property("InterfaceName", "s", name), property("MACAddress", "s", "00:11:22:33:44:55"),
             property("NICEnabled", "b", true), property("DefaultGateway", "s", "10.0.0.1")}));
        list.push_back(
            object(path + "/ipv4/a", "xyz.openbmc_project.Network.IP",
                   {property("Address", "s", "10.0.0.5"),
                    property("Origin", "s", "xyz.openbmc_project.Network.IP.AddressOrigin.Static"),
                    property("PrefixLength", "y", 24)}));
    }
    return services({{"xyz.openbmc_project.Network", list}});
}

inline Json adaptersWithPorts(int n)
{
    // Adapters nic0 to nic<n-1> under the motherboard, with five text properties and the number
    // PortNum.
    Json list = objects(n, motherboard, "nic", "xyz.openbmc_project.Inventory.Item.NetAdapter",
                        {"Name", "Manufacturer", "Model", "SubModel", "NetworkTech"}, {"PortNum"});
    // One port per adapter, placed below the adapter's own path so barePorts' search under that
    // path reaches it. All objects go to the MDR service, so the starts_with test in barePorts
    // passes.
    for (int k = 0; k < n; ++k)
        list.push_back(
            object(std::string(motherboard) + "/nic" + std::to_string(k) + "/NetworkPorts/port0",
                   "xyz.openbmc_project.Inventory.Item.NetworkPort",
                   {property("Name", "s", "port0"), property("MacAddress", "s", "aa"),
                    property("RootBDF", "s", "0000:17:00.0"), property("PortType", "s", "SFP28"),
                    property("MaxSpeed", "t", 25000000000ull), property("LldpEnabled", "b", true),
                    property("PhyLink", "y", 1), property("Packets", "t", 1000),
                    property("Drop", "t", 5)}));
    return services({{mdrService, list}});
}

// ---- the bare loop --------------------------------------------------------

inline void check(int r, const char* what)
{
    // sd-bus reports failure as a negative errno, so -r is what strerror needs. Zero and positive
    // results pass.
    if (r < 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(-r));
}

// Owns the reply message and unreferences it when the scope ends, also when a check throws
// mid-parse.
struct Reply
{
    sd_bus_message* m = nullptr;
    ~Reply() { sd_bus_message_unref(m); }
};

// GetSubTree of one interface: (path, first service) in reply order.
inline std::vector<std::pair<std::string, std::string>>
subTree(sd_bus* bus, const std::string& root, const char* interface)
{
    Reply reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Depth 0 and a one-element interface list ask the mapper for every object below root that
    // implements that interface.
    int r = sd_bus_call_method(bus, mapperService, mapperPath, mapperService, "GetSubTree", &error,
                               &reply.m, "sias", root.c_str(), 0, 1, interface);
    // The error is released before check, so a throw leaves nothing to free; only the errno text
    // reaches the exception.
    sd_bus_error_free(&error);
    check(r, "GetSubTree");
    std::vector<std::pair<std::string, std::string>> out;
    check(sd_bus_message_enter_container(reply.m, 'a', "{sa{sas}}"), "tree");
    // enter_container returns 0 at the end of the array and a negative value on failure. The loop
    // stops on both, and the check after the loop throws for a failure.
    while ((r = sd_bus_message_enter_container(reply.m, 'e', "sa{sas}")) > 0)
    {
        const char* path = nullptr;
        check(sd_bus_message_read(reply.m, "s", &path), "path");
        std::string first;
        check(sd_bus_message_enter_container(reply.m, 'a', "{sas}"), "services");
        while ((r = sd_bus_message_enter_container(reply.m, 'e', "sas")) > 0)
        {
            const char* service = nullptr;
            check(sd_bus_message_read(reply.m, "s", &service), "service");
            // Only the first service listed for a path is kept. The rest are still walked so the
            // reader stays in step with the message.
            if (first.empty())
                first = service;
            // The interface names of each service are skipped unread.
            check(sd_bus_message_skip(reply.m, "as"), "interfaces");
            check(sd_bus_message_exit_container(reply.m), "service entry");
        }
        check(r, "service entry");
        check(sd_bus_message_exit_container(reply.m), "services");
        check(sd_bus_message_exit_container(reply.m), "tree entry");
        // A path whose service array is empty is still returned, with an empty service name.
        out.emplace_back(path, first);
    }
    check(r, "tree entry");
    return out;
}

// GetAll of every interface, every value read; the text of `wanted` when it
// is a string property.
inline std::string getAll(sd_bus* bus, const std::string& service, const std::string& path,
                          const char* wanted = nullptr)
{
    Reply reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r =
        sd_bus_call_method(bus, service.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                           "GetAll", &error, &reply.m, "s", "");
    sd_bus_error_free(&error);
    check(r, "GetAll");
    std::string found;
    check(sd_bus_message_enter_container(reply.m, 'a', "{sv}"), "properties");
    while ((r = sd_bus_message_enter_container(reply.m, 'e', "sv")) > 0)
    {
        const char* name = nullptr;
        check(sd_bus_message_read(reply.m, "s", &name), "name");
        const char* contents = nullptr;
        // peek_type at the variant yields its contents signature, so a string value can be
        // recognised before it is read.
        check(sd_bus_message_peek_type(reply.m, nullptr, &contents), "variant");
        // Only a string property named `wanted` is read; every other value is skipped whole. If
        // several match, the last one wins. With no match the result stays empty.
        if (wanted && std::strcmp(name, wanted) == 0 && std::strcmp(contents, "s") == 0)
        {
            const char* text = nullptr;
            check(sd_bus_message_read(reply.m, "v", "s", &text), "value");
            found = text;
        }
        else
            check(sd_bus_message_skip(reply.m, "v"), "value");
        check(sd_bus_message_exit_container(reply.m), "property");
    }
    check(r, "property");
    return found;
}

inline void bareTable(sd_bus* bus, const std::string& root, const char* interface)
{
    // One GetSubTree, then one GetAll per path found, each sent to the first service listed for
    // that path.
    for (auto& [path, service] : subTree(bus, root, interface))
        getAll(bus, service, path);
}

inline void bareNetwork(sd_bus* bus)
{
    for (auto& [path, service] : subTree(bus, "/xyz/openbmc_project/network",
                                         "xyz.openbmc_project.Network.EthernetInterface"))
    {
        // The interface's name locates its addresses. An interface without a string InterfaceName
        // gets no address search.
        std::string name = getAll(bus, service, path, "InterfaceName");
        if (!name.empty())
            bareTable(bus, "/xyz/openbmc_project/network/" + name,
                      "xyz.openbmc_project.Network.IP");
    }
}

inline void barePorts(sd_bus* bus)
{
    // Only adapters whose first service begins with the MDR service name have their ports read,
    // one search per adapter below its own path.
    for (auto& [path, service] :
         subTree(bus, motherboard, "xyz.openbmc_project.Inventory.Item.NetAdapter"))
        if (service.starts_with(mdrService))
            bareTable(bus, path, "xyz.openbmc_project.Inventory.Item.NetworkPort");
}

// ---- the libvantic reads --------------------------------------------------

template <typename Record>
inline std::function<void()> vanticRead(int (*getter)(Record**, int*), void (*release)(Record*))
{
    // The two function pointers are captured by value, so the returned function can run after this
    // call returns.
    return [getter, release] {
        Record* rows = nullptr;
        int count = 0;
        // Any non-zero result from the getter throws, stopping the benchmark.
        if (getter(&rows, &count) != 0)
            throw std::runtime_error("table getter failed");
        // Each of the count rows is released first, then the array itself with std::free.
        for (int i = 0; i < count; ++i)
            release(&rows[i]);
        std::free(rows);
    };
}

// ---- the tables -----------------------------------------------------------

struct Table
{
    const char* name;
    // Builds the fake services' description for n objects.
    std::function<Json(int)> fixture;
    // The timed libvantic read of the table.
    std::function<void()> vantic;
    // The reference loop: the same bus calls without libvantic in between.
    std::function<void(sd_bus*)> bare;
    const char* minimum; // the fewest round trips, n objects
    // The RAID library stand-in's fixture; empty: none (no RAID manager).
    std::function<Json(int)> raid = {};
    const char* raidMinimum = "0"; // the fewest libgorvin calls
    // False for tables with no D-Bus side, whose fixture lists no objects.
    bool overDbus = true;
};

inline Json inventory(int n, const char* root, const char* stem, const char* interface,
                      const std::vector<const char*>& texts,
                      const std::vector<const char*>& numbers)
{
    // Inventory objects all go to the inventory manager service.
    return services({{inventoryService, objects(n, root, stem, interface, texts, numbers)}});
}

inline std::function<void(sd_bus*)> bare(std::string root, const char* interface)
{
    // root is copied into the function, but interface is kept as a pointer. It must outlive the
    // returned function, as the string literals passed here do.
    return [root, interface](sd_bus* bus) { bareTable(bus, root, interface); };
}

inline Table sensorTable(const char* name, const char* root, int (*getter)(BmcSensorEntry**, int*))
{
    // The sensor tables share the fixture shape, the release function, the Sensor.Value search and
    // the "1 + n" label. Only the name, root and getter differ.
    return {name, [root](int n) { return sensors(n, root); },
            vanticRead(getter, freeBmcSensorEntry), bare(root, "xyz.openbmc_project.Sensor.Value"),
            "1 + n"};
}

inline std::vector<Table> tables()
{
    const char* cpu = "xyz.openbmc_project.Inventory.Item.Cpu";
    const char* dimm = "xyz.openbmc_project.Inventory.Item.Dimm";
    const char* pcie = "xyz.openbmc_project.Inventory.Item.PCIeSlot";
    const char* psu = "xyz.openbmc_project.Inventory.Item.PowerSupply";
    const char* gpu = "xyz.openbmc_project.Inventory.Item.Gpu";
    // Power supplies sit under their own root, which both the fixture and the bare loop use.
    const char* psuRoot = "/xyz/openbmc_project/inventory/system/powersupply";
    return {
        {"CPU",
         [=](int n) {
             // CPU objects carry six text and seven number properties under the motherboard. The
             // bare loop searches from "/", which also covers the motherboard.
             return inventory(n, motherboard, "cpu", cpu,
                              {"LocationCode", "Manufacturer", "Version", "PartNumber",
                               "SerialNumber", "Architecture"},
                              {"CurSpeedInMhz", "MaxSpeedInMhz", "CoreCount", "ThreadCount",
                               "L1CacheKiB", "L2CacheKiB", "L3CacheKiB"});
         },
         vanticRead(getCpuTableInfo, freeCpuInfoEntry), bare("/", cpu), "1 + n"},
        {"memory",
         [=](int n) {
             return inventory(n, motherboard, "dimm", dimm,
                              {"Name", "Manufacturer", "PartNumber", "SerialNumber", "MemoryType",
                               "FormFactor", "BankLocator", "MemoryDeviceLocator", "ECC"},
                              {"MaxMemorySpeedInMhz", "MemorySizeInKB", "MemoryDataWidth"});
         },
         vanticRead(getMemoryTableInfo, freeMemInfoEntry), bare("/", dimm), "1 + n"},
        {"PCIe",
         [=](int n) {
             // PCIe slots have text properties only; the number list is empty.
             return inventory(n, motherboard, "slot", pcie,
                              {"PrettyName", "Manufacturer", "LocationCode"}, {});
         },
         vanticRead(getPcieTableInfo, freePcieInfoEntry), bare("/", pcie), "1 + n"},
        {"power supply",
         [=](int n) {
             return inventory(
                 n, psuRoot, "psu", psu,
                 {"Name", "Manufacturer", "PartNumber", "SerialNumber", "FirmwareVersion"}, {});
         },
         vanticRead(getPsuTableInfo, freePsuInfoEntry), bare(psuRoot, psu), "1 + n"},
        {"GPU",
         [=](int n) {
             // GPU objects are searched from the motherboard path rather than from "/".
             return inventory(n, motherboard, "gpu", gpu,
                              {"CardName", "Manufacturer", "PartNumber", "SerialNumber"},
                              {"TotalMemory", "Temperature", "FanLevel", "CurrentPower"});
         },
         vanticRead(getGpuInfoEntry, freeGpuInfoEntry), bare(motherboard, gpu), "1 + n"},
        sensorTable("temperature", "/xyz/openbmc_project/sensors/temperature", getTempTableInfo),
        sensorTable("fan", "/xyz/openbmc_project/sensors/fan_tach", getFanTableInfo),
        sensorTable("voltage", "/xyz/openbmc_project/sensors/voltage", getVoltageTableInfo),
        sensorTable("current", "/xyz/openbmc_project/sensors/current", getCurrentTableInfo),
        sensorTable("power", "/xyz/openbmc_project/sensors/power", getPowerTableInfo),
        sensorTable("PWM", "/xyz/openbmc_project/sensors/fan_pwm", getPwmTableInfo),
        {"BMC network (one address each)", interfacesWithAddresses,
         vanticRead(getNetworkTableInfo, freeBmcNetworkInfoEntry), bareNetwork,
         "1 + n + n x (1 + addresses)"},
        {"net adapter", adaptersWithPorts,
         vanticRead(getNetAdapterTableInfo, free_adapter_entry_content),
         bare(motherboard, "xyz.openbmc_project.Inventory.Item.NetAdapter"), "1 + n"},
        {"net port (one per adapter)", adaptersWithPorts,
         vanticRead(getNetPortTableInfo, free_port_entry_content), barePorts,
         "1 + adapters x (1 + ports)"},
    };
}

} // namespace bench
