// Handlers of SAS-IT parameters 128 to 132.
#include <toskar/params.hpp>
#include "requests.hpp"
#include <toskar/toskar.hpp>

namespace toskar
{
namespace
{

void adapterCount(const Data&, Out& out)
{
    unsigned char count = 0;
    // The ids are written straight into the answer from byte 2 at 4 bytes each, so 3 adapters give
    // a length of 14.
    if (!out.ok(GetSASITCountInfo(&count, out.at(2))))
        return;
    *out.at(1) = count;
    out.length(2 + 4u * count);
}

void adapterInfo(const Data& d, Out& out)
{
    HBAInfo_T info{};
    if (!out.ok(GetSASITControllerInfo(d.u32(0), &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

void deviceList(const Data& d, Out& out)
{
    const uint32_t ctrl = d.u32(0);
    unsigned char count = 0;
    // The controller id is echoed at bytes 1 to 4, the count at 5, and 2-byte ids from 6, so 5
    // devices give a length of 16.
    if (!out.ok(GetSASITPhyDevCount(ctrl, &count, out.at(6))))
        return;
    out.u32(1, ctrl);
    *out.at(5) = count;
    out.length(6 + 2u * count);
}

void deviceInfo(const Data& d, Out& out)
{
    HBAPhyDevInfo_T info{};
    if (!out.ok(GetSASITPhyDevInfo(d.u32(0), d.u16(4), &info)))
        return;
    out.put(1, &info, sizeof info);
    out.length(1 + sizeof info);
}

void topology(const Data& d, Out& out)
{
    Topology_T topo{};
    unsigned received = 0;
    if (!out.ok(getSasitTopology(d.u32(0), &topo, &received)))
        return;
    // Each entry takes 18 bytes after a 2-byte head, capped at what was received: 4 entries give
    // 74, but only 50 are sent if 50 came in.
    unsigned n = 2 + 18u * topo.count;
    if (n > received)
        n = received;
    out.put(1, &topo, n);
    out.length(1 + n);
}

} // namespace

Handler sasitHandler(uint8_t param)
{
    switch (param)
    {
        case 128: return adapterCount;
        case 129: return adapterInfo;
        case 130: return deviceList;
        case 131: return deviceInfo;
        case 132: return topology;
        default: return nullptr;
    }
}

} // namespace toskar
