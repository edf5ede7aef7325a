// RAID controller request functions: one component-manager exchange each.
#include <cstring>

#include <toskar/compmngr.hpp>
#include <toskar/toskar.hpp>

using toskar::ask;
using toskar::copyCountAndIds;
using toskar::OnFailure;
using toskar::raidCompType;
using toskar::Reply;
using toskar::Request;

namespace
{

// Component type shared by the array, spare and SES enclosure requests below, which use it instead
// of raidCompType(type).
constexpr uint8_t arrayCompType = toskar::compTypeArray;

// Answer bytes from at into a record from its offset, at most the record's end.
template <typename Record>
void fillFrom(const Reply& reply, unsigned at, Record* record, size_t offset, size_t n)
{
    // The record is handled as raw bytes, so offset and n are byte positions in its layout rather
    // than field indexes; every caller picks n so that offset plus n stays within sizeof(Record).
    reply.copy(at, reinterpret_cast<uint8_t*>(record) + offset, static_cast<unsigned>(n));
}

// Writes n raw bytes of value at a byte offset of the record; callers use it to put the request's
// own controller id (4 bytes) and device id (2 bytes) at the front of an answer record.
template <typename Record>
void putAt(Record* record, size_t offset, const void* value, size_t n)
{
    std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, value, n);
}

// The ids of the request, then the answer's bytes from the same offset on.
template <typename Record>
int idsThenAnswer(Request& req, uint32_t ctrl, uint16_t id, Record* record)
{
    // A null record gives -1 before anything is sent, so the Get*Info callers below need no null
    // check of their own.
    if (record == nullptr)
        return -1;
    return ask(req, OnFailure::minusOne, [&](const Reply& r) {
        // Bytes 0 to 5 of the record come from the request, not the answer; the answer's first 6
        // bytes are skipped, so for a 20-byte record only 14 answer bytes (answer offsets 6 to 19)
        // are copied.
        putAt(record, 0, &ctrl, 4);
        putAt(record, 4, &id, 2);
        fillFrom(r, 6, record, 6, sizeof(Record) - 6);
    });
}

// at is where the count sits in the answer and idSize is the width of each id: 0 and 4 for
// controllers, 4 and 2 for devices, arrays and enclosures.
int countAndIds(Request& req, unsigned at, unsigned idSize, unsigned char* count,
                unsigned char* ids)
{
    // Both outputs are required; a missing one gives -1 and no exchange.
    if (count == nullptr || ids == nullptr)
        return -1;
    return ask(req, OnFailure::minusOne,
               [&](const Reply& r) { copyCountAndIds(r, at, idSize, count, ids); });
}

} // namespace

int GetRAIDCountInfo(unsigned char type, unsigned char* count, unsigned char* ids)
{
    // Command 0x12 carries no payload; the controller count is at answer offset 0.
    Request req(0x12, raidCompType(type));
    return countAndIds(req, 0, 4, count, ids);
}

int GetRAIDControllerInfo(unsigned char type, unsigned ctrl, RAIDInfo_T* info)
{
    if (info == nullptr)
        return -1;
    // Unlike the device records, the whole record comes from answer offset 0, with nothing filled
    // from the request.
    Request req(0x13, raidCompType(type));
    req.u32(ctrl);
    return ask(req, OnFailure::minusOne,
               [&](const Reply& r) { fillFrom(r, 0, info, 0, sizeof *info); });
}

int GetPhysicalDevCount(unsigned char type, unsigned ctrl, unsigned char* count, unsigned char* ids)
{
    Request req(0x14, raidCompType(type));
    req.u32(ctrl);
    return countAndIds(req, 4, 2, count, ids);
}

int GetPhysicalDevInfo(unsigned char type, unsigned ctrl, unsigned short drive, PhyDevInfo_T* info)
{
    // Controller then drive are sent, and idsThenAnswer puts the same pair at the record's front.
    Request req(0x15, raidCompType(type));
    req.u32(ctrl).u16(drive);
    return idsThenAnswer(req, ctrl, drive, info);
}

int GetLogicalDevCount(unsigned char type, unsigned ctrl, unsigned char* count, unsigned char* ids)
{
    Request req(0x16, raidCompType(type));
    req.u32(ctrl);
    return countAndIds(req, 4, 2, count, ids);
}

int GetLogicalDevInfo(unsigned char type, unsigned ctrl, unsigned short ld, LogicalDevInfo_T* info)
{
    Request req(0x17, raidCompType(type));
    req.u32(ctrl).u16(ld);
    return idsThenAnswer(req, ctrl, ld, info);
}

int GetCtrlBBUInfo(unsigned char type, unsigned ctrl, BBUInfo_T* info)
{
    if (info == nullptr)
        return -1;
    // Record bytes 0 to 3 are left as the caller set them; answer bytes 4 onward fill the record
    // from offset 4.
    Request req(0x11, raidCompType(type));
    req.u32(ctrl);
    return ask(req, OnFailure::minusOne,
               [&](const Reply& r) { fillFrom(r, 4, info, 4, sizeof *info - 4); });
}

int GetRLStripSizeInfo(unsigned char type, unsigned ctrl, RL_Strip_Info_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(0x30, raidCompType(type));
    req.u32(ctrl);
    // Answer byte k lands at record byte k+4, after the controller id; GetCtrlBBUInfo instead
    // keeps answer and record offsets equal.
    return ask(req, OnFailure::minusOne, [&](const Reply& r) {
        putAt(info, 0, &ctrl, 4);
        fillFrom(r, 0, info, 4, sizeof *info - 4);
    });
}

int GetRAIDLevelPDCountInfo(unsigned char type, unsigned ctrl, unsigned char* out)
{
    if (out == nullptr)
        return -1;
    Request req(0x31, raidCompType(type));
    req.u32(ctrl);
    // out must hold at least 20 bytes; exactly 20 answer bytes from offset 0 are copied.
    return ask(req, OnFailure::minusOne, [&](const Reply& r) { r.copy(0, out, 20); });
}

int ManageControllorProperties(unsigned char type, SetControlerProps_T* in,
                               GetControllerProps_T* out)
{
    // This and the other action-style requests below report a missing argument as 255 rather than
    // -1.
    if (in == nullptr || out == nullptr)
        return 255;
    const uint32_t ctrl = in->ctrlId;
    const uint8_t action = in->action;
    Request req(0x32, raidCompType(type));
    req.u32(ctrl).u8(action);
    // Action 1 sends 10 property bytes taken from the properties field of in after the controller
    // id and action.
    if (action == 1)
        req.bytes(reinterpret_cast<const uint8_t*>(in) + offsetof(SetControlerProps_T, properties),
                  10);
    return ask(req, OnFailure::byte255, [&](const Reply& r) {
        // Only action 0 reads the answer; any other action leaves out unchanged.
        if (action != 0)
            return;
        std::memset(out, 0, sizeof *out);
        putAt(out, 0, &ctrl, 4);
        // After zeroing, type 0 puts 6 answer bytes at out bytes 4 to 9, while any other type puts
        // 4 answer bytes at bytes 10 to 13 and leaves bytes 4 to 9 zero.
        if (type == 0)
            fillFrom(r, 0, out, 4, 6);
        else
            fillFrom(r, 0, out, 10, 4);
    });
}

int ManagePatrolProperties(PatrolReadPropertiesReq_T* in, PatrolReadPropertiesRes_T* out)
{
    if (in == nullptr || out == nullptr)
        return 255;
    const uint32_t ctrl = in->ctrlId;
    const uint8_t action = in->action;
    Request req(0x33, toskar::compTypeRaid);
    req.u32(ctrl).u8(action);
    if (action == 1)
        req.u8(in->value);
    return ask(req, OnFailure::byte255, [&](const Reply& r) {
        if (action != 0)
            return;
        // Unlike ManageControllorProperties, out is not cleared first, so bytes past the 10
        // written here keep their earlier values.
        putAt(out, 0, &ctrl, 4);
        fillFrom(r, 0, out, 4, 6);
    });
}

int LocateDevice(LocateDevice_T* in)
{
    if (in == nullptr)
        return 255;
    Request req(0x34, toskar::compTypeRaid);
    // The caller's whole struct is the payload; no answer data is read, so only the exchange's
    // outcome is returned.
    req.bytes(in, sizeof *in);
    return ask(req, OnFailure::byte255);
}

int SetPdState(SetPDState_T* in)
{
    if (in == nullptr)
        return 255;
    Request req(0x55, toskar::compTypeRaid);
    req.bytes(in, sizeof *in);
    return ask(req, OnFailure::byte255);
}

int GetLDProgress(LDProgressReq_T* in, LDProgressRes_T* out)
{
    if (in == nullptr || out == nullptr)
        return 255;
    const uint32_t ctrl = in->ctrlId;
    const uint16_t ld = in->ldId;
    Request req(0x56, toskar::compTypeRaid);
    req.u32(ctrl).u16(ld);
    // Failures are reported through OnFailure::exchangeLow8, unlike the 255 of the other null
    // checks in this function.
    return ask(req, OnFailure::exchangeLow8, [&](const Reply& r) {
        std::memset(out, 0, sizeof *out);
        putAt(out, 0, &ctrl, 4);
        putAt(out, 4, &ld, 2);
        // At most 5 answer bytes are taken: a 3-byte answer fills out bytes 6 to 8, and bytes 9
        // and 10 stay zero from the memset.
        const unsigned n = r.length() < 5 ? r.length() : 5;
        fillFrom(r, 0, out, 6, n);
    });
}

int GetCtrlHealth(unsigned char type, unsigned ctrl, CtrlHealth_T* health)
{
    if (health == nullptr)
        return 255;
    Request req(0x10, raidCompType(type));
    req.u32(ctrl);
    return ask(req, OnFailure::byte255, [&](const Reply& r) {
        // A shorter answer leaves the rest of health as the caller set it, since health is not
        // cleared first.
        const unsigned n = r.length() < sizeof *health ? r.length() : sizeof *health;
        fillFrom(r, 0, health, 0, n);
    });
}

int ClearForeignDev(unsigned ctrl)
{
    Request req(0x50, toskar::compTypeRaid);
    req.u32(ctrl);
    return ask(req, OnFailure::minusOne);
}

int ManageRAIDPersonality(unsigned char type, SetCtrlPersonality_T* in, CtrlPersonality_T* out)
{
    if (in == nullptr || out == nullptr)
        return -1;
    const uint32_t ctrl = in->ctrlId;
    const uint8_t action = in->action;
    // Type 0 uses the RAID component type; any other type sends component type 0 instead of
    // raidCompType(type).
    Request req(0x38, type == 0 ? toskar::compTypeRaid : 0);
    req.u32(ctrl).u8(action);
    if (action == 1)
        req.u8(in->personality);
    return ask(req, OnFailure::minusOne, [&](const Reply& r) {
        // The answer is read only for action 0 on type 0: 3 bytes at out bytes 4 to 6.
        if (action != 0 || type != 0)
            return;
        putAt(out, 0, &ctrl, 4);
        fillFrom(r, 0, out, 4, 3);
    });
}

int manageLDProperties(LDpropertiesReq_T* in, LDpropertiesRes_T* out)
{
    if (in == nullptr || out == nullptr)
        return -1;
    const uint32_t ctrl = in->ctrlId;
    const uint16_t ld = in->ldId;
    const uint8_t action = in->action;
    Request req(0x39, toskar::compTypeRaid);
    // The action comes before the logical device id here, whereas GetLDProgress sends the id right
    // after the controller.
    req.u32(ctrl).u8(action).u16(ld);
    if (action == 1)
        req.bytes(reinterpret_cast<const uint8_t*>(in) + offsetof(LDpropertiesReq_T, properties),
                  6);
    return ask(req, OnFailure::exchangeResult, [&](const Reply& r) {
        if (action != 0)
            return;
        putAt(out, 0, &ctrl, 4);
        putAt(out, 4, &ld, 2);
        fillFrom(r, 0, out, 6, 6);
    });
}

int GetDedicatedHotspareInfo(unsigned ctrl, unsigned short drive, DedicatedHotspare_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(toskar::send::ctrlDrives, toskar::compTypeRaid);
    req.u32(ctrl).u8(toskar::sub::dedicatedHotspare).u16(drive);
    return ask(req, OnFailure::minusOne, [&](const Reply& r) {
        // Answer byte 6 gives the number of 2-byte entries that follow it; with 3, 7 + 6 = 13
        // bytes are copied.
        const unsigned n = r.u8(6);
        fillFrom(r, 0, info, 0, 7 + 2 * n);
    });
}

int GetArrayCount(unsigned ctrl, unsigned char* count, unsigned char* ids)
{
    Request req(0x18, arrayCompType);
    req.u32(ctrl);
    return countAndIds(req, 4, 2, count, ids);
}

int GetArrayInfo(unsigned ctrl, unsigned short array, ArrayInfo_T* info)
{
    Request req(0x19, arrayCompType);
    req.u32(ctrl).u16(array);
    return idsThenAnswer(req, ctrl, array, info);
}

int ManageControllerArray(SetControllerArray_T* in)
{
    if (in == nullptr)
        return -1;
    Request req(0x36, arrayCompType);
    req.bytes(in, sizeof *in);
    return ask(req, OnFailure::minusOne);
}

int ManageControllerSpareDrive(SetControllerSpare_T* in)
{
    if (in == nullptr)
        return -1;
    Request req(0x37, arrayCompType);
    req.bytes(in, sizeof *in);
    return ask(req, OnFailure::minusOne);
}

int GetSESEnclosureList(unsigned ctrl, unsigned char* count, unsigned char* ids)
{
    Request req(0x28, arrayCompType);
    req.u32(ctrl);
    return countAndIds(req, 4, 2, count, ids);
}

int GetSESEnclosureStatus(unsigned ctrl, unsigned short enclosure, unsigned char* out)
{
    if (out == nullptr)
        return -1;
    Request req(0x29, arrayCompType);
    req.u32(ctrl).u16(enclosure);
    // The whole answer is copied, however long, so out must be large enough for any answer.
    return ask(req, OnFailure::minusOne, [&](const Reply& r) { r.copy(0, out, r.length()); });
}
