// The tables' column handlers.

#include "column_maps.hpp"
#include <fenwra/fenwra.hpp>

#include <bmc/export.h>

using namespace fenwra;

namespace
{

// Deducing N from the array makes the span exactly as long as the table's column map, so
// answerGets leaves any column number past the last entry unanswered.
template <class Row, std::size_t N>
int readOnly(const Column<Row> (&map)[N], netsnmp_agent_request_info* reqinfo,
             netsnmp_request_info* requests)
{
    return readOnlyTable<Row>(ColumnMap<Row>(map), reqinfo, requests);
}

// RESERVE1 of a port SET: only the LLDP column of an existing row, with an
// INTEGER of 0 (disable) to 255 (enable). Stops at the first refusal.
void checkLldpWrites(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    // Each varbind of the SET is checked in turn; the first refusal is recorded on its request and
    // ends the check, so writeLldp runs only on varbinds that passed.
    for (netsnmp_request_info* request = requests; request; request = request->next)
    {
        netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
        int error = SNMP_ERR_NOERROR;
        // Only column 8 can be written, and only on a row that already exists. An index that
        // matches no row has no iterator context, so it gets NOCREATION, because rows are never
        // created here.
        if (!info || info->colnum != columns::lldpColumn)
            error = SNMP_ERR_NOTWRITABLE;
        else if (!netsnmp_extract_iterator_context(request))
            error = SNMP_ERR_NOCREATION;
        else if ((error = netsnmp_check_vb_int(request->requestvb)) == SNMP_ERR_NOERROR)
            // A low byte of a wider value would turn 256 into "disable"
            // and -1 into "enable".
            error = netsnmp_check_vb_int_range(request->requestvb, 0, 255);
        if (error != SNMP_ERR_NOERROR)
        {
            netsnmp_set_request_error(reqinfo, request, error);
            return;
        }
    }
}

// ACTION phase: writes each LLDP varbind to its port, identified by the row's adapter and port
// name. The first failed write gets GENERR and stops the loop. Ports written earlier in the same
// SET stay written, because UNDO reaches the default case of the port handler and does nothing.
int writeLldp(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    for (netsnmp_request_info* request = requests; request; request = request->next)
    {
        netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
        if (!info || info->colnum != columns::lldpColumn)
            continue;
        auto* row = static_cast<port_entry*>(netsnmp_extract_iterator_context(request));
        // After the 0..255 range check the mask changes nothing: 255 stays 255 and 0 stays 0.
        auto enable = static_cast<uint8_t>(*request->requestvb->val.integer & 0xff);
        if (!row || setLldpEnalbed(row->adapterName, row->name, enable) != 0)
        {
            netsnmp_set_request_error(reqinfo, request, SNMP_ERR_GENERR);
            return SNMP_ERR_GENERR;
        }
    }
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

// Each of these handlers hands its column map to readOnly; the handler and registration arguments
// are unused.
BMC_EXPORT FENWRA_HANDLER(serverCpuInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::cpu, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverMemInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::memory, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverPcieInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::pcie, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverHddInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::hdd, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverPsuInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::psu, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverBmcNetworkInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::network, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverNetAdapterTable_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::adapter, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverRaidHddTable_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::raidHdd, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverRaidController_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::raidController, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverBmcSensor_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::sensor, reqinfo, requests);
}

BMC_EXPORT FENWRA_HANDLER(serverGpuInfo_handler)
{
    (void)handler, (void)reginfo;
    return readOnly(columns::gpu, reqinfo, requests);
}

// The port table is read like the others, but its SET is split: RESERVE1 validates and ACTION
// writes. RESERVE2, COMMIT, FREE and UNDO fall to the default case and do nothing.
BMC_EXPORT FENWRA_HANDLER(serverNetPortTable_handler)
{
    (void)handler, (void)reginfo;
    switch (reqinfo->mode)
    {
        case MODE_GET:
            answerGets(ColumnMap<port_entry>(columns::port), reqinfo, requests);
            return SNMP_ERR_NOERROR;
        // Refusals are reported as errors on the requests, so the handler itself returns NOERROR.
        case MODE_SET_RESERVE1: checkLldpWrites(reqinfo, requests); return SNMP_ERR_NOERROR;
        case MODE_SET_ACTION: return writeLldp(reqinfo, requests);
        default: return SNMP_ERR_NOERROR;
    }
}

} // extern "C"
