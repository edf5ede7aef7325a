// Stand-in of the platform's RAID library for tests and the simulated BMC.
// SIM_GORVIN_FIXTURE names the fixture (none: no RAID manager);
// SIM_GORVIN_LOG, when set, gets one JSON line per call.

#include "fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace simgorvin;

namespace
{

using Json = nlohmann::ordered_json;

// Calls per function since the fixture was read.
std::map<std::string, unsigned> callCounts;

// The fixture that SIM_GORVIN_FIXTURE names now, read again when the name
// changes; nullptr when no fixture is named.
const Fixture* fixture()
{
    // The path and the parsed fixture persist across calls, so the fixture file is parsed once for
    // each distinct value of SIM_GORVIN_FIXTURE rather than on every call.
    static std::string loadedPath;
    static std::unique_ptr<Fixture> loaded;
    const char* path = std::getenv("SIM_GORVIN_FIXTURE");
    // An unset or empty variable means no RAID manager: every entry point then returns its
    // "nothing there" value without injecting faults or counting calls, though calls are still
    // logged.
    if (!path || !*path)
        return nullptr;
    if (!loaded || loadedPath != path)
    {
        try
        {
            loaded = std::make_unique<Fixture>(loadFixture(path));
        }
        catch (const std::exception& e)
        {
            // A fixture that fails to load ends the process with the reason on stderr, so no call
            // runs against a partly read fixture.
            std::fprintf(stderr, "sim gorvin: fixture %s: %s\n", path, e.what());
            std::abort();
        }
        loadedPath = path;
        // Switching fixtures restarts the per-function call counts, so a fault's `call` numbering
        // begins again at 1 for the new fixture.
        callCounts.clear();
    }
    return loaded.get();
}

// Appends one JSON object per call, e.g. {"function":"getRaidInfoById","selector":1,"args":[2]};
// "selector" appears only when the function takes one.
void logCall(const char* function, std::optional<unsigned> selector, Json args)
{
    const char* path = std::getenv("SIM_GORVIN_LOG");
    if (!path || !*path)
        return;
    Json line = {{"function", function}};
    if (selector)
        line["selector"] = *selector;
    line["args"] = std::move(args);
    // The file is opened and closed on every call, so each line is written out at once; when it
    // cannot be opened the call goes unlogged.
    if (FILE* f = std::fopen(path, "a"))
    {
        std::fprintf(f, "%s\n", line.dump().c_str());
        std::fclose(f);
    }
}

// The injected result of this call (0: none); throws an injected exception.
int injected(const Fixture& f, const char* function, std::optional<unsigned> controller = {},
             std::optional<unsigned> id = {})
{
    // The count is incremented before the lookup, so the first call of a function is call 1; it
    // grows only while a fixture is loaded.
    const Fault* fault = f.fault(function, controller, id, ++callCounts[function]);
    if (!fault)
        return 0;
    if (fault->exception)
        throw std::runtime_error(*fault->exception);
    return fault->result;
}

constexpr int notFound = -1;

// Shared by the five code-to-text functions: no fixture gives "", and a kind or a code missing
// from the fixture's texts gives "Unknown".
std::string codeText(const char* function, const char* kind, unsigned char code)
{
    logCall(function, std::nullopt, {code});
    const Fixture* f = fixture();
    if (!f)
        return "";
    // The injected result is not used here; only an injected exception changes the outcome, with
    // the code passed as the fault's id.
    injected(*f, function, std::nullopt, code);
    auto k = f->texts.find(kind);
    if (k == f->texts.end())
        return "Unknown";
    auto t = k->second.find(code);
    return t == k->second.end() ? "Unknown" : t->second;
}

// The record of `id` in `list`; nullptr when there is none.
template <typename Record>
const Record* find(const std::vector<Record>& list, const std::map<unsigned, std::size_t>& index,
                   unsigned id)
{
    // The index maps an id to its position in the list, so the lookup does not scan the vector.
    auto it = index.find(id);
    return it == index.end() ? nullptr : &list[it->second];
}

} // namespace

namespace gorvin
{

bool checkRaidMgrExist()
{
    logCall("checkRaidMgrExist", std::nullopt, Json::array());
    const Fixture* f = fixture();
    if (!f)
        return false;
    // Any non-zero injected result reports the manager as absent.
    if (injected(*f, "checkRaidMgrExist"))
        return false;
    return f->raidManager;
}

int getRaidIdList(unsigned char selector, std::vector<unsigned int>& ids)
{
    logCall("getRaidIdList", selector, Json::array());
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    if (int r = injected(*f, "getRaidIdList"))
        return r;
    // The caller's vector is replaced only on success; an injected result or a missing fixture
    // leaves it as it was. Controllers come in fixture order.
    ids.clear();
    for (const auto& c : f->controllers)
        ids.push_back(c.id);
    return 0;
}

int getRaidInfoById(unsigned char selector, unsigned int controller, RAIDInfo_T* info)
{
    logCall("getRaidInfoById", selector, {controller});
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    // Faults are checked before the controller is looked up, so an injected result is returned
    // even for an unknown controller id.
    if (int r = injected(*f, "getRaidInfoById", controller))
        return r;
    const Controller* c = f->controller(controller);
    if (!c)
        return notFound;
    // The record is copied byte for byte into the caller's buffer, which must point to a whole
    // RAIDInfo_T.
    std::memcpy(info, &c->record, sizeof *info);
    return 0;
}

int getPhyDevIdList(unsigned char selector, unsigned int controller,
                    std::vector<unsigned short>& ids)
{
    logCall("getPhyDevIdList", selector, {controller});
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    if (int r = injected(*f, "getPhyDevIdList", controller))
        return r;
    const Controller* c = f->controller(controller);
    if (!c)
        return notFound;
    ids.clear();
    // Ids are narrowed to unsigned short, so a driveId of 70000 would be reported as 4464.
    for (const auto& d : c->drives)
        ids.push_back(static_cast<unsigned short>(d.driveId));
    return 0;
}

int getPhyDevInfoById(unsigned char selector, unsigned int controller, unsigned short drive,
                      PhyDevInfo_T* info)
{
    logCall("getPhyDevInfoById", selector, {controller, drive});
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    // The drive id is passed as the fault's id, so a fault can target one drive of one controller.
    if (int r = injected(*f, "getPhyDevInfoById", controller, drive))
        return r;
    const Controller* c = f->controller(controller);
    // An unknown controller and an unknown drive both end in notFound.
    const PhyDevInfo_T* d = c ? find(c->drives, c->driveIndex, drive) : nullptr;
    if (!d)
        return notFound;
    std::memcpy(info, d, sizeof *info);
    return 0;
}

int getLogDevIdList(unsigned char selector, unsigned int controller,
                    std::vector<unsigned short>& ids)
{
    logCall("getLogDevIdList", selector, {controller});
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    if (int r = injected(*f, "getLogDevIdList", controller))
        return r;
    const Controller* c = f->controller(controller);
    if (!c)
        return notFound;
    ids.clear();
    for (const auto& l : c->logicalDrives)
        ids.push_back(static_cast<unsigned short>(l.logicalDriveId));
    return 0;
}

int getLogDevInfoById(unsigned char selector, unsigned int controller, unsigned short logicalDrive,
                      LogicalDevInfo_T* info)
{
    logCall("getLogDevInfoById", selector, {controller, logicalDrive});
    const Fixture* f = fixture();
    if (!f)
        return notFound;
    // The logical drive id serves as the fault's id, as with physical drives.
    if (int r = injected(*f, "getLogDevInfoById", controller, logicalDrive))
        return r;
    const Controller* c = f->controller(controller);
    const LogicalDevInfo_T* l =
        c ? find(c->logicalDrives, c->logicalDriveIndex, logicalDrive) : nullptr;
    if (!l)
        return notFound;
    std::memcpy(info, l, sizeof *info);
    return 0;
}

std::string getSupportRaidLevels(unsigned char selector, unsigned int controller)
{
    logCall("getSupportRaidLevels", selector, {controller});
    const Fixture* f = fixture();
    if (!f)
        return "";
    // As in codeText, only an injected exception takes effect; an unknown controller gives an
    // empty string.
    injected(*f, "getSupportRaidLevels", controller);
    const Controller* c = f->controller(controller);
    return c ? c->raidLevels : "";
}

int getRaidConf(std::string vendorId, std::string deviceId, std::string subVendorId,
                std::string subsystemId, std::string& out1, std::string& out2, std::string& out3,
                std::string& out4)
{
    logCall("getRaidConf", std::nullopt, {vendorId, deviceId, subVendorId, subsystemId});
    const Fixture* f = fixture();
    // With no fixture this returns 0, the same as no match, rather than notFound.
    if (!f)
        return 0;
    injected(*f, "getRaidConf");
    // All four ids must equal a configuration's ids exactly and in this order; the first matching
    // configuration wins.
    const std::vector<std::string> ids{vendorId, deviceId, subVendorId, subsystemId};
    for (const auto& c : f->configurations)
        if (c.ids == ids)
        {
            // Each configuration must hold at least four texts; they are copied in order to the
            // four outputs.
            out1 = c.texts[0];
            out2 = c.texts[1];
            out3 = c.texts[2];
            out4 = c.texts[3];
            return 1;
        }
    return 0;
}

std::string getRaidLevelStr(unsigned char level)
{
    return codeText("getRaidLevelStr", "raidLevel", level);
}

std::string getPhyDevStateStr(unsigned char state)
{
    return codeText("getPhyDevStateStr", "state", state);
}

std::string getDriveMediaType(unsigned char mediaType)
{
    return codeText("getDriveMediaType", "mediaType", mediaType);
}

std::string getDriveInterfaceType(unsigned char interfaceType)
{
    return codeText("getDriveInterfaceType", "interfaceType", interfaceType);
}

std::string getDriveSpeed(unsigned char speed)
{
    return codeText("getDriveSpeed", "speed", speed);
}

} // namespace gorvin
