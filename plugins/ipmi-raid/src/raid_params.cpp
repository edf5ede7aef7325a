// Handlers of RAID parameters 1 to 7 and 12 to 42 (VDM type 0).
#include <cstdio>
#include <vector>

#include <toskar/codes.hpp>
#include <toskar/params.hpp>
#include <toskar/toskar.hpp>

namespace toskar
{
namespace
{

// The controller type passed to every query here; the header maps type 0 to component type 9.
constexpr unsigned char brcm = 0;

// Byte 1 holds the count, and GetRAIDCountInfo writes the ids from byte 2 at 4 bytes each: 3
// controllers give 2 + 12 = 14 bytes.
void controllerCount(const Data&, Out& out)
{
    unsigned char count = 0;
    if (!out.ok(GetRAIDCountInfo(brcm, &count, out.at(2))))
        return;
    *out.at(1) = count;
    out.length(2 + 4u * count);
}

void controllerInfo(const Data& d, Out& out)
{
    RAIDInfo_T info{};
    if (!out.ok(GetRAIDControllerInfo(brcm, d.u32(0), &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

// Parameters 3 and 5: u32 controller, count, count u16 ids.
template <int (*Count)(unsigned char, unsigned, unsigned char*, unsigned char*)>
void driveList(const Data& d, Out& out)
{
    // Echoes the controller at bytes 1 to 4 and the count at byte 5, while the count function
    // writes u16 ids from byte 6: 4 drives give 6 + 8 = 14 bytes.
    const uint32_t ctrl = d.u32(0);
    unsigned char count = 0;
    if (!out.ok(Count(brcm, ctrl, &count, out.at(6))))
        return;
    out.u32(1, ctrl);
    *out.at(5) = count;
    out.length(6 + 2u * count);
}

void physicalDrive(const Data& d, Out& out)
{
    PhyDevInfo_T info{};
    if (!out.ok(GetPhysicalDevInfo(brcm, d.u32(0), d.u16(4), &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

void logicalDrive(const Data& d, Out& out)
{
    constexpr uint16_t limitedVendor = 0x1000;
    const uint32_t ctrl = d.u32(0);
    const uint16_t ld = d.u16(4);
    RAIDInfo_T ctrlInfo{};
    if (!out.ok(GetRAIDControllerInfo(brcm, ctrl, &ctrlInfo)))
        return;
    // Controllers with PCI vendor 0x1000 are refused logical drive ids above 255 before the drive
    // itself is queried.
    if (ctrlInfo.pciVendorId == limitedVendor && ld > 255)
        return out.status(status::outOfRange);
    LogicalDevInfo_T info{};
    if (!out.ok(GetLogicalDevInfo(brcm, ctrl, ld, &info)))
        return;
    // The record's first 165 bytes and the member entries.
    constexpr unsigned fixedPart = 165;
    static_assert(fixedPart + 3 * 255 <= sizeof(LogicalDevInfo_T));
    // Only the member entries in use are copied: memberCount 2 gives 165 + 6 = 171 bytes, and 172
    // with the status; the static_assert keeps a count up to 255 inside the record.
    const unsigned n = fixedPart + 3u * info.memberCount;
    out.put(1, &info, n);
    out.length(1 + n);
}

void battery(const Data& d, Out& out)
{
    BBUInfo_T info{};
    // The controller id is placed in the record before the call, which also takes it as an
    // argument.
    info.ctrlId = d.u32(0);
    if (!out.ok(GetCtrlBBUInfo(brcm, info.ctrlId, &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

// Parameters answered by the status alone after one Send_Command.
template <unsigned short Command, unsigned char Sub>
void ctrlValue(const Data& d, Out& out)
{
    // Sends the controller from data 0 and the u16 at data 4; only the status is answered.
    out.ok(Send_Command(brcm, Command, Sub, d.u32(0), d.u16(4), nullptr, 0));
}

template <unsigned short Command, unsigned char Sub>
void ctrlOnly(const Data& d, Out& out)
{
    // Like ctrlValue, but the u16 value is always sent as 0.
    out.ok(Send_Command(brcm, Command, Sub, d.u32(0), 0, nullptr, 0));
}

void setValue(const Data& d, Out& out)
{
    // With send::valueOnly, buildSendCommand writes the u32 and the u16 but no sub code, so the 0
    // passed here is never sent.
    out.ok(Send_Command(brcm, send::valueOnly, 0, d.u32(0), d.u16(4), nullptr, 0));
}

// Parameter 19: a new configuration of s spans of d drives.
void createConfig(const Data& data, Out& out)
{
    // Data byte 86 holds the span count, byte 87 the drives per span, and 3-byte entries (span u8,
    // device u16) start at byte 88. For 2 spans of 2 drives, n is 4 and the data must be 92 + 12 =
    // 104 bytes.
    constexpr unsigned fixed = 92;
    constexpr unsigned entries = 88;
    const unsigned length = data.size();
    if (length < fixed)
    {
        std::printf("datalen failed, datalen = %d, ConfigSize = %d\n", static_cast<int>(length),
                    static_cast<int>(fixed));
        return out.status(status::lengthInvalid);
    }
    const unsigned spans = data.u8(86);
    const unsigned perSpan = data.u8(87);
    const unsigned n = spans * perSpan;
    const unsigned configSize = fixed + 3 * n;
    if (length != configSize)
    {
        std::printf("datalen not equal, datalen = %d, ConfigSize = %d\n", static_cast<int>(length),
                    static_cast<int>(configSize));
        return out.status(status::lengthInvalid);
    }
    if (data.u8(70) > 10 || data.u8(72) > 2 || data.u8(73) > 2 || data.u8(82) > 1 ||
        data.u8(83) > 2 || data.u8(84) > 1 || data.u8(85) > 2)
    {
        std::puts("range failed");
        return out.status(status::outOfRange);
    }
    // Rejects zero spans as well as zero drives per span, because either makes n zero.
    if (n == 0)
    {
        std::puts("drive count cannot be zero");
        return out.status(status::outOfRange);
    }
    // Holds one drive count per span; spans comes from a single byte, so there are at most 255.
    std::vector<unsigned> counts;
    try
    {
        counts.assign(spans, 0);
    }
    catch (const std::bad_alloc&)
    {
        std::puts("memory allocation failed");
        return out.status(status::failure);
    }
    // Each entry's span must be below the span count, and its device id must not appear in any
    // later entry.
    for (unsigned i = 0; i < n; ++i)
    {
        const unsigned span = data.u8(entries + 3 * i);
        const unsigned device = data.u16(entries + 3 * i + 1);
        std::printf("pGetRAIDInfoReq->ParamData.ManageConfig.device[i].deviceID %d,%d,%d,%d,%d\n",
                    data.u8(70), static_cast<int>(span), static_cast<int>(device),
                    static_cast<int>(spans), static_cast<int>(perSpan));
        if (span >= spans)
        {
            std::puts("SPAN ID not in range");
            return out.status(status::outOfRange);
        }
        ++counts[span];
        for (unsigned j = i + 1; j < n; ++j)
        {
            if (data.u16(entries + 3 * j + 1) == device)
            {
                std::puts("duplicate entry for device ID");
                return out.status(status::outOfRange);
            }
        }
    }
    // Each span must hold exactly perSpan drives: span ids 0, 0, 0, 1 for 2 spans of 2 fail at
    // span 0 with a count of 3.
    for (unsigned j = 0; j < spans; ++j)
    {
        if (counts[j] != perSpan)
        {
            std::printf("span id validation failed i= %d count = %d\n", static_cast<int>(j),
                        static_cast<int>(counts[j]));
            return out.status(status::outOfRange);
        }
    }
    // A configuration longer than the request record answers as a failed send.
    const unsigned short extraLength =
        configSize > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(configSize);
    // The whole data, controller id included, goes out as the extra bytes after the controller and
    // the sub code.
    int rc =
        Send_Command(brcm, send::subOnly, sub::createConfig, data.u32(0), 0,
                     const_cast<char*>(reinterpret_cast<const char*>(data.at(0))), extraLength);
    // On success the status set by the dispatcher stands.
    if (rc != 0)
    {
        std::puts("SET_COMP_RAID_MANAGE_CFG cmd exec err");
        out.ok(rc);
    }
}

void stripSize(const Data& d, Out& out)
{
    RL_Strip_Info_T info{};
    if (!out.ok(GetRLStripSizeInfo(brcm, d.u32(0), &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

void levelDriveCount(const Data& d, Out& out)
{
    const uint32_t ctrl = d.u32(0);
    uint8_t counts[20]{};
    if (!out.ok(GetRAIDLevelPDCountInfo(brcm, ctrl, counts)))
        return;
    // The response is the echoed controller at bytes 1 to 4 and 20 per-level counts from byte 5,
    // 25 bytes in all.
    out.u32(1, ctrl);
    out.put(5, counts, sizeof counts);
    out.length(5 + sizeof counts);
}

// The action byte at data 4 of parameters 23, 27 and 42: 0 get, 1 set
// (needs setLength bytes). The request goes out with any action; after it,
// get answers the record, set the status, anything else 0x80.
enum class Action
{
    get,
    set,
    other
};

Action actionOf(const Data& d)
{
    return d.u8(4) == 0 ? Action::get : d.u8(4) == 1 ? Action::set : Action::other;
}

bool actionLengthOk(const Data& d, unsigned setLength, Out& out)
{
    // A get needs only the 5 bytes up to the action; a set needs the full set record.
    if (d.size() < 5 || (d.u8(4) == 1 && d.size() < setLength))
    {
        out.status(status::lengthInvalid);
        return false;
    }
    return true;
}

// A set leaves the status alone, so it answers with the status byte only.
template <typename Record>
void answerAction(Action action, const Record& record, Out& out)
{
    if (action == Action::get)
    {
        out.put(1, &record, sizeof record);
        out.length(1 + sizeof record);
    }
    else if (action == Action::other)
    {
        out.status(status::notSupported);
    }
}

void controllerProperties(const Data& d, Out& out)
{
    if (!actionLengthOk(d, sizeof(SetControlerProps_T), out))
        return;
    auto req = d.record<SetControlerProps_T>();
    GetControllerProps_T res{};
    if (out.ok(ManageControllorProperties(brcm, &req, &res)))
        answerAction(actionOf(d), res, out);
}

void configValue(const Data& d, Out& out)
{
    if (d.size() < 8)
        return out.status(status::lengthInvalid);
    const uint8_t sub = d.u8(6);
    const uint8_t extra = d.u8(7);
    // The request is refused only when all four tests fail: sub 0x10 with extra 0x53 passes, and
    // so does sub 0x51 with any extra byte.
    if (sub != 0x51 && sub != 0x52 && extra != 0x53 && extra != 0x54)
        return out.status(status::outOfRange);
    char extraByte = static_cast<char>(extra);
    out.ok(Send_Command(brcm, send::valueExtra, sub, d.u32(0), d.u16(4), &extraByte, 1));
}

void ctrlValueSub(const Data& d, Out& out)
{
    const uint8_t sub = d.u8(6);
    // Takes the sub code from data 6, while ctrlSub reads it from data 4; both accept codes up to
    // 0x52.
    if (sub > 0x52)
        return out.status(status::outOfRange);
    out.ok(Send_Command(brcm, send::valueSub, sub, d.u32(0), d.u16(4), nullptr, 0));
}

void ctrlSub(const Data& d, Out& out)
{
    const uint8_t sub = d.u8(4);
    if (sub > 0x52)
        return out.status(status::outOfRange);
    out.ok(Send_Command(brcm, send::subNoValue, sub, d.u32(0), 0, nullptr, 0));
}

void patrolRead(const Data& d, Out& out)
{
    if (!actionLengthOk(d, sizeof(PatrolReadPropertiesReq_T), out))
        return;
    auto req = d.record<PatrolReadPropertiesReq_T>();
    PatrolReadPropertiesRes_T res{};
    if (out.ok(ManagePatrolProperties(&req, &res)))
        answerAction(actionOf(d), res, out);
}

void driveList16(const Data& d, Out& out)
{
    if (d.size() < 7)
        return out.status(status::lengthInvalid);
    // Data byte 6 is the drive count n, and the u16 ids follow from byte 7: n = 3 needs at least
    // 13 bytes, and any bytes beyond are not sent.
    const unsigned n = d.u8(6);
    if (d.size() < 7 + 2 * n)
        return out.status(status::lengthInvalid);
    out.ok(Send_Command(brcm, send::ctrlDrives, sub::driveList, d.u32(0), d.u16(4),
                        const_cast<char*>(reinterpret_cast<const char*>(d.at(7))),
                        static_cast<unsigned short>(2 * n)));
}

void locate(const Data& d, Out& out)
{
    if (d.size() < sizeof(LocateDevice_T))
        return out.status(status::lengthInvalid);
    auto req = d.record<LocateDevice_T>();
    // Each locate option must be 0 or 1.
    if (req.option1 > 1 || req.option2 > 1)
        return out.status(status::outOfRange);
    out.ok(LocateDevice(&req));
}

void driveState(const Data& d, Out& out)
{
    // No length check here: the dispatcher already required exactly 7 data bytes for parameter 30.
    auto req = d.record<SetPDState_T>();
    out.ok(SetPdState(&req));
}

void logicalProperties(const Data& d, Out& out)
{
    if (d.size() < 7)
        return out.status(status::lengthInvalid);
    const uint8_t action = d.u8(6);
    if (action > 1)
        return out.status(status::outOfRange);
    // Action byte 6 selects get (exactly 7 bytes) or set (exactly 13); a set's six bytes at data 7
    // to 12 are checked against the limits, for example byte 10 at most 1.
    if (d.size() != (action == 0 ? 7u : 13u))
        return out.status(status::lengthInvalid);
    if (action == 1)
    {
        constexpr uint8_t limits[6] = {2, 2, 2, 1, 2, 1};
        for (unsigned k = 0; k < 6; ++k)
            if (d.u8(7 + k) > limits[k])
                return out.status(status::outOfRange);
    }
    auto req = d.record<LDpropertiesReq_T>();
    LDpropertiesRes_T res{};
    // A set answers with the status only; a get also copies the result record.
    if (!out.ok(manageLDProperties(&req, &res)) || action != 0)
        return;
    out.put(1, &res, sizeof res);
    out.length(1 + sizeof res);
}

void progress(const Data& d, Out& out)
{
    auto req = d.record<LDProgressReq_T>();
    LDProgressRes_T res{};
    if (!out.ok(GetLDProgress(&req, &res)))
        return;
    out.put(1, &res, sizeof res);
    out.length(1 + sizeof res);
}

void health(const Data& d, Out& out)
{
    CtrlHealth_T res{};
    if (!out.ok(GetCtrlHealth(brcm, d.u32(0), &res)))
        return;
    out.put(1, &res, sizeof res);
    out.length(1 + sizeof res);
}

void clearForeign(const Data& d, Out& out)
{
    out.ok(ClearForeignDev(d.u32(0)));
}

void hotspares(const Data& d, Out& out)
{
    DedicatedHotspare_T res{};
    if (!out.ok(GetDedicatedHotspareInfo(d.u32(0), d.u16(4), &res)))
        return;
    // Only the ids in use are copied: a count of 3 sends the fixed part before driveIds plus 6
    // bytes.
    const unsigned n = offsetof(DedicatedHotspare_T, driveIds) + 2u * res.count;
    out.put(1, &res, n);
    out.length(1 + n);
}

void personality(const Data& d, Out& out)
{
    if (!actionLengthOk(d, sizeof(SetCtrlPersonality_T), out))
        return;
    auto req = d.record<SetCtrlPersonality_T>();
    CtrlPersonality_T res{};
    if (out.ok(ManageRAIDPersonality(brcm, &req, &res)))
        answerAction(actionOf(d), res, out);
}

} // namespace

// Parameters 8 to 11 also fall to the default and get null, which the dispatcher answers as not
// supported unless repositoryHandler served them first.
Handler raidHandler(uint8_t param)
{
    switch (param)
    {
        case 1: return controllerCount;
        case 2: return controllerInfo;
        case 3: return driveList<GetPhysicalDevCount>;
        case 4: return physicalDrive;
        case 5: return driveList<GetLogicalDevCount>;
        case 6: return logicalDrive;
        case 7: return battery;
        case 12: return ctrlValue<send::ctrlValue12, sub::param12>;
        case 13: return ctrlValue<send::ctrlValue12, sub::param13>;
        case 14: return ctrlValue<send::ctrlValue14, sub::param14>;
        case 15: return ctrlValue<send::ctrlValue14, sub::param15>;
        case 16: return ctrlValue<send::ctrlDrives, sub::param16>;
        case 17: return ctrlValue<send::ctrlDrives, sub::param17>;
        case 18: return ctrlOnly<send::subOnly, sub::param18>;
        case 19: return createConfig;
        case 20: return setValue;
        case 21: return stripSize;
        case 22: return levelDriveCount;
        case 23: return controllerProperties;
        case 24: return configValue;
        case 25: return ctrlValueSub;
        case 26: return ctrlSub;
        case 27: return patrolRead;
        case 28: return driveList16;
        case 29: return locate;
        case 30: return driveState;
        case 31: return logicalProperties;
        case 32: return progress;
        case 33: return health;
        case 40: return clearForeign;
        case 41: return hotspares;
        case 42: return personality;
        default: return nullptr; // 34 to 39: not supported
    }
}

} // namespace toskar
