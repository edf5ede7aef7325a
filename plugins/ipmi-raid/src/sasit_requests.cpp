// SAS-IT adapter request functions and the repository commands of the
// component manager.
#include <cstring>

#include <toskar/compmngr.hpp>
#include "requests.hpp"
#include <toskar/toskar.hpp>

using toskar::ask;
using toskar::copyCountAndIds;
using toskar::OnFailure;
using toskar::Reply;
using toskar::Request;
using toskar::sasitCompType;

namespace
{

constexpr uint8_t raidComponent = toskar::repoComponentRaid;
constexpr uint8_t raidType1Component = toskar::repoComponentRaidType1;
constexpr uint8_t sasitComponent = toskar::repoComponentSasit;

// The whole record is sent as the payload under the SAS-IT component type; no answer data is read.
template <typename Record>
int sendRecord(uint16_t command, const Record& record)
{
    Request req(command, sasitCompType);
    req.bytes(&record, sizeof record);
    return ask(req, OnFailure::exchangeResult);
}

// Command 0x03 for one component: at most the record's 10 bytes, more is -1.
int repositoryInfo(uint8_t component, RAIDRepos_T* info)
{
    if (info == nullptr)
        return -1;
    // Component type 0, with the repository component as the only data byte.
    Request req(0x03, 0);
    req.u8(component);
    bool tooLong = false;
    int rc = ask(req, OnFailure::minusOne, [&](const Reply& r) {
        // The length the answer claims is checked, not the bytes received; too long gives -1 and
        // leaves info untouched.
        if (r.claimedLength() > sizeof *info)
        {
            tooLong = true;
            return;
        }
        // Zeroing first means a short answer leaves the unfilled tail zero.
        std::memset(info, 0, sizeof *info);
        r.copy(0, info, r.length());
    });
    return tooLong ? -1 : rc;
}

int clearLog(uint8_t dataByte)
{
    Request req(0x05, 0);
    req.u8(dataByte);
    return ask(req, OnFailure::minusOne);
}

} // namespace

namespace toskar
{

int getSasitTopology(unsigned ctrl, Topology_T* topology, unsigned* received)
{
    *received = 0;
    if (topology == nullptr)
        return -1;
    Request req(0x44, sasitCompType);
    req.u32(ctrl);
    return ask(req, OnFailure::exchangeResult, [&](const Reply& r) {
        const unsigned n = r.length() < sizeof *topology ? r.length() : sizeof *topology;
        std::memset(topology, 0, sizeof *topology);
        *received = r.copy(0, topology, n);
    });
}

} // namespace toskar

int GetSASITCountInfo(unsigned char* count, unsigned char* ids)
{
    if (count == nullptr || ids == nullptr)
        return -1;
    Request req(0x40, sasitCompType);
    // Count at answer offset 0 with 4-byte ids; unlike the other SAS-IT reads, failure follows
    // OnFailure::minusOne.
    return ask(req, OnFailure::minusOne,
               [&](const Reply& r) { copyCountAndIds(r, 0, 4, count, ids); });
}

int GetSASITControllerInfo(unsigned ctrl, HBAInfo_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(0x41, sasitCompType);
    req.u32(ctrl);
    return ask(req, OnFailure::exchangeResult,
               [&](const Reply& r) { r.copy(0, info, sizeof *info); });
}

int GetSASITPhyDevCount(unsigned ctrl, unsigned char* count, unsigned char* ids)
{
    if (count == nullptr || ids == nullptr)
        return -1;
    Request req(0x42, sasitCompType);
    req.u32(ctrl);
    return ask(req, OnFailure::exchangeResult,
               [&](const Reply& r) { copyCountAndIds(r, 4, 2, count, ids); });
}

int GetSASITPhyDevInfo(unsigned ctrl, unsigned short dev, HBAPhyDevInfo_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(0x43, sasitCompType);
    req.u32(ctrl).u16(dev);
    return ask(req, OnFailure::exchangeResult, [&](const Reply& r) {
        // This is the same layout as idsThenAnswer: the request's ids fill bytes 0 to 5 and answer
        // bytes from offset 6 fill the rest.
        auto* bytes = reinterpret_cast<uint8_t*>(info);
        std::memcpy(bytes, &ctrl, 4);
        std::memcpy(bytes + 4, &dev, 2);
        r.copy(6, bytes + 6, sizeof *info - 6);
    });
}

int GetSASITTopologyInfo(unsigned ctrl, Topology_T* topology)
{
    unsigned received = 0;
    // Only the status is returned; the received byte count is dropped.
    return toskar::getSasitTopology(ctrl, topology, &received);
}

int GetSASITEnclosureInfo(unsigned ctrl, EnclosureInfo_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(0x45, sasitCompType);
    req.u32(ctrl);
    return ask(req, OnFailure::exchangeResult,
               [&](const Reply& r) { r.copy(0, info, r.length()); });
}

int GetSASITEnclosureStatus(unsigned ctrl, unsigned short enclosure, unsigned char* out,
                            unsigned short* outLength)
{
    if (out == nullptr || outLength == nullptr)
        return -1;
    Request req(0x46, sasitCompType);
    req.u32(ctrl).u16(enclosure);
    return ask(req, OnFailure::exchangeResult, [&](const Reply& r) {
        *outLength = static_cast<unsigned short>(r.copy(0, out, r.length()));
    });
}

int GetSASITTempSensorInfo(unsigned ctrl, unsigned short sensor, unsigned char index,
                           TempSensorInfo_T* info)
{
    if (info == nullptr)
        return -1;
    Request req(0x47, sasitCompType);
    req.u32(ctrl).u16(sensor).u8(index);
    return ask(req, OnFailure::exchangeResult,
               [&](const Reply& r) { r.copy(0, info, sizeof *info); });
}

int SetSASITPSInfo(PSConfig_T config)
{
    return sendRecord(0x48, config);
}
int SetSASITTempSensorInfo(SetTempSenConfig_T config)
{
    return sendRecord(0x49, config);
}
int SetSASITCoolingInfo(CoolingConfig_T config)
{
    return sendRecord(0x4A, config);
}
int SetSASITAlarmInfo(AlarmConfig_T config)
{
    return sendRecord(0x4B, config);
}

int GetSASITRepositoryInfo(RAIDRepos_T* info)
{
    return repositoryInfo(sasitComponent, info);
}

int ClearSASITEventLog(unsigned char flag)
{
    // Flag 0 clears the SAS-IT component, while any other flag sends a data byte of 0.
    return clearLog(flag == 0 ? sasitComponent : 0);
}

int GetRAIDRepositoryInfo(unsigned char type, RAIDRepos_T* info)
{
    // Type 0 selects the RAID component and any other type the type-1 component; ClearRAIDEventLog
    // maps type the same way.
    return repositoryInfo(type == 0 ? raidComponent : raidType1Component, info);
}

int ClearRAIDEventLog(unsigned char type)
{
    return clearLog(type == 0 ? raidComponent : raidType1Component);
}
