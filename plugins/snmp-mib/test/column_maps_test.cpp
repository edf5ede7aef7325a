// Column handlers over typed records: which field each column answers,
// INTEGER or OCTET STRING without the NUL, rows that are not there.

#include <fenwra/agent.hpp>
#include <fenwra/fenwra.hpp>

#include <vantic.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

extern "C" {
// These handler names sit inside the extern "C" block so the test links against the module's C
// symbols and calls each table handler directly, with no agent or registry involved.
FENWRA_HANDLER(serverCpuInfo_handler);
FENWRA_HANDLER(serverPcieInfo_handler);
FENWRA_HANDLER(serverBmcNetworkInfo_handler);
FENWRA_HANDLER(serverNetPortTable_handler);
FENWRA_HANDLER(serverBmcSensor_handler);
}

namespace
{

using Value = std::variant<long, std::string>;

// One request of a table cell as the iterator hands it to the handler.
struct Cell
{
    // The varbind the handler writes its answer into. The Cell creates it and frees it in the
    // destructor.
    netsnmp_variable_list* var = nullptr;
    netsnmp_request_info request{};
    netsnmp_table_request_info info{};

    // Builds a request the way the table iterator hands it over. The column goes in the table info
    // under TABLE_HANDLER_NAME, and the row goes under TABLE_ITERATOR_NAME. When row is null, the
    // iterator data is left out entirely, so the handler sees a cell with no row behind it.
    Cell(void* row, unsigned column)
    {
        static const oid name[] = {1, 3, 6, 1, 4, 1, 1};
        snmp_varlist_add_variable(&var, name, OID_LENGTH(name), ASN_NULL, nullptr, 0);
        request.requestvb = var;
        info.colnum = column;
        // Both data lists are created with a null free function, so releasing them never frees
        // info or the caller's row.
        netsnmp_request_add_list_data(&request,
                                      netsnmp_create_data_list(TABLE_HANDLER_NAME, &info, nullptr));
        if (row)
            netsnmp_request_add_list_data(
                &request, netsnmp_create_data_list(TABLE_ITERATOR_NAME, row, nullptr));
    }
    // The data sets are released before the varbind; neither step touches the row or info, which
    // the Cell does not own.
    ~Cell()
    {
        netsnmp_free_request_data_sets(&request);
        snmp_free_varbind(var);
    }
};

// Runs one MODE_GET and turns the varbind into a Value. An INTEGER becomes a long, and an OCTET
// STRING becomes its val_len bytes. Any other type becomes the text "type N", so a noSuchInstance
// answer compares as "type " followed by SNMP_NOSUCHINSTANCE.
Value get(Netsnmp_Node_Handler* handler, void* row, unsigned column)
{
    Cell cell(row, column);
    netsnmp_agent_request_info reqinfo{};
    reqinfo.mode = MODE_GET;
    EXPECT_EQ(handler(nullptr, nullptr, &reqinfo, &cell.request), SNMP_ERR_NOERROR);
    if (cell.var->type == ASN_INTEGER)
        return *cell.var->val.integer;
    if (cell.var->type == ASN_OCTET_STR)
        return std::string(reinterpret_cast<char*>(cell.var->val.string), cell.var->val_len);
    return "type " + std::to_string(cell.var->type);
}

// Columns count from 1, so expected[0] is column 1. For Cpu, 16 values check columns 1 through 16.
template <class Row>
void expectColumns(Netsnmp_Node_Handler* handler, Row& row, const std::vector<Value>& expected)
{
    for (unsigned c = 1; c <= expected.size(); ++c)
        EXPECT_EQ(get(handler, &row, c), expected[c - 1]) << "column " << c;
}

// The records hold non-const char*, so literals are cast to fill them.
char* text(const char* s)
{
    return const_cast<char*>(s);
}

TEST(ColumnMaps, Cpu)
{
    CpuInfoEntry row{};
    row.index = 3;
    row.name = text("CPU0");
    row.manufacturer = text("maker");
    row.version = text("v");
    row.partNumber = text("pn");
    row.serialNumber = text("sn");
    row.architecture = text("arch");
    // The nine integer fields get 100 to 108 in this listed order. Columns 8 to 16 must return
    // them in the same order, so a column bound to the wrong field shows up as a wrong number.
    int32_t* numbers[] = {&row.curSpeedMhz, &row.maxSpeedMhz, &row.coreCount,
                          &row.threadCount, &row.l1CacheKiB,  &row.l1CacheKiB2,
                          &row.l2CacheKiB,  &row.l3CacheKiB,  &row.present};
    for (int i = 0; i < 9; ++i)
        *numbers[i] = 100 + i;
    expectColumns(serverCpuInfo_handler, row,
                  {3L, "CPU0", "maker", "v", "pn", "sn", "arch", 100L, 101L, 102L, 103L, 104L, 105L,
                   106L, 107L, 108L});
}

TEST(ColumnMaps, PcieIntegerFirst)
{
    PcieInfoEntry row{};
    row.index = 1;
    row.prettyName = text("slot");
    row.manufacturer = text("maker");
    row.locationCode = text("loc");
    row.present = 1;
    // Column 2 is the integer present (1L), ahead of the three texts.
    expectColumns(serverPcieInfo_handler, row, {1L, 1L, "slot", "maker", "loc"});
}

TEST(ColumnMaps, NetworkInterleaved)
{
    BmcNetworkInfoEntry row{};
    row.index = 2;
    row.interfaceName = text("eth0");
    row.macAddress = text("mac");
    row.ipAddress = text("ip");
    row.defaultGateway = text("gw");
    row.netmask = text("mask");
    row.addressOrigin = 6;
    row.nicEnabled = 7;
    row.reserved = 8;
    // The distinct values 6, 7 and 8 show which field each integer column answers. Column 3 gives
    // reserved, column 5 gives nicEnabled and column 6 gives addressOrigin, between the texts.
    expectColumns(serverBmcNetworkInfo_handler, row,
                  {2L, "eth0", 8L, "mac", 7L, 6L, "ip", "mask", "gw"});
}

TEST(ColumnMaps, PortNameBeforeAdapter)
{
    port_entry row{};
    row.index = 1;
    row.adapterName = text("adapter");
    row.name = text("port");
    row.macAddress = text("mac");
    row.rootBdf = text("bdf");
    row.portType = text("type");
    row.maxSpeedGbps = 25;
    row.lldpEnabled = 1;
    row.phyLink = 0;
    row.dropRate = text("0.1");
    // The port's own name is column 2 and the adapter name is column 3, the reverse of the order
    // the fields are filled here.
    expectColumns(serverNetPortTable_handler, row,
                  {1L, "port", "adapter", "mac", "bdf", "type", 25L, 1L, 0L, "0.1"});
}

TEST(ColumnMaps, Sensor)
{
    BmcSensorEntry row{};
    row.index = 4;
    row.name = text("n");
    row.value = text("v");
    row.criticalAlarmHigh = 31;
    row.criticalAlarmLow = 32;
    row.criticalHigh = text("ch");
    row.criticalLow = text("cl");
    row.warningAlarmHigh = 33;
    row.warningAlarmLow = 34;
    row.warningHigh = text("wh");
    row.warningLow = text("wl");
    row.minValue = text("min");
    row.maxValue = text("max");
    row.unit = text("u");
    expectColumns(serverBmcSensor_handler, row,
                  {4L, "n", "v", 31L, 32L, "ch", "cl", 33L, 34L, "wh", "wl", "min", "max", "u"});
}

TEST(ColumnMaps, NoTextIsEmptyAndNoRowIsNoSuchInstance)
{
    PcieInfoEntry row{};
    // A zero-filled row has a null prettyName, which must come back as an empty OCTET STRING
    // rather than fail.
    EXPECT_EQ(get(serverPcieInfo_handler, &row, 3), Value(std::string()));
    // With no row data attached, the handler must answer the noSuchInstance exception type.
    EXPECT_EQ(get(serverPcieInfo_handler, nullptr, 3),
              Value("type " + std::to_string(SNMP_NOSUCHINSTANCE)));
}

TEST(ColumnMaps, ReadOnlyTablesRefuseSets)
{
    PcieInfoEntry row{};
    Cell cell(&row, 3);
    netsnmp_agent_request_info reqinfo{};
    reqinfo.mode = MODE_SET_RESERVE1;
    // The handler itself returns NOERROR; the refusal is carried in the request's status as
    // notWritable.
    EXPECT_EQ(serverPcieInfo_handler(nullptr, nullptr, &reqinfo, &cell.request), SNMP_ERR_NOERROR);
    EXPECT_EQ(cell.request.status, SNMP_ERR_NOTWRITABLE);
}

} // namespace
