// The 17 tables: row-list heads, cache and iterator callbacks, and their
// registration.

#include <fenwra/fenwra.hpp>
#include "oid_tree.hpp"
#include <fenwra/table_framework.hpp>

#include <bmc/export.h>
#include <vantic.h>

using namespace fenwra;

namespace
{

// Passed to netsnmp_get_cache_handler as each table's cache lifetime in seconds: rows loaded by a
// walk are reused for up to 60 seconds before the load runs again.
constexpr int cacheTimeout = 60;

} // namespace

// One table named NAME with rows ROW in the list HEAD, filled by GETTER and
// released by ROWFREE, registered at ID with MAXCOL columns and HANDLER.
#define FENWRA_TABLE(NAME, ROW, HEAD, GETTER, ROWFREE, ID, MAXCOL, HANDLER)                        \
    BMC_EXPORT ROW* HEAD = nullptr;                                                                \
    BMC_EXPORT int NAME##_load(netsnmp_cache*, void*)                                              \
    {                                                                                              \
        return loadRows<ROW>(HEAD, GETTER);                                                        \
    }                                                                                              \
    BMC_EXPORT void NAME##_free(netsnmp_cache*, void*)                                             \
    {                                                                                              \
        freeRows<ROW>(HEAD, ROWFREE);                                                              \
    }                                                                                              \
    BMC_EXPORT netsnmp_variable_list* NAME##_get_first_data_point(                                 \
        void** loopContext, void** dataContext, netsnmp_variable_list* index,                      \
        netsnmp_iterator_info*)                                                                    \
    {                                                                                              \
        return firstRow<ROW>(HEAD, loopContext, dataContext, index);                               \
    }                                                                                              \
    BMC_EXPORT netsnmp_variable_list* NAME##_get_next_data_point(                                  \
        void** loopContext, void** dataContext, netsnmp_variable_list* index,                      \
        netsnmp_iterator_info*)                                                                    \
    {                                                                                              \
        return nextRow<ROW>(loopContext, dataContext, index);                                      \
    }                                                                                              \
    BMC_EXPORT int initialize_table_##NAME(void)                                                   \
    {                                                                                              \
        static constexpr TableOid id = ID;                                                         \
        return tableInitHelper(#NAME, id.arcs.data(), static_cast<int>(id.length), MAXCOL,         \
                               cacheTimeout, HANDLER, NAME##_get_first_data_point,                 \
                               NAME##_get_next_data_point, NAME##_load, NAME##_free);              \
    }

extern "C" {

// Declared with C linkage so that each FENWRA_TABLE expansion can pass its handler to
// tableInitHelper.
FENWRA_HANDLER(serverCpuInfo_handler);
FENWRA_HANDLER(serverMemInfo_handler);
FENWRA_HANDLER(serverPcieInfo_handler);
FENWRA_HANDLER(serverHddInfo_handler);
FENWRA_HANDLER(serverPsuInfo_handler);
FENWRA_HANDLER(serverBmcNetworkInfo_handler);
FENWRA_HANDLER(serverNetAdapterTable_handler);
FENWRA_HANDLER(serverNetPortTable_handler);
FENWRA_HANDLER(serverRaidHddTable_handler);
FENWRA_HANDLER(serverRaidController_handler);
// One handler serves all six sensor tables below, whose rows share BmcSensorEntry and 14 columns;
// only the head, the getter and the OID differ between them.
FENWRA_HANDLER(serverBmcSensor_handler);
FENWRA_HANDLER(serverGpuInfo_handler);

// Each expansion defines an exported row-list head, cache load and free callbacks that fill the
// head through the getter and release it through the row free function, first and next iterators
// that walk the head, and initialize_table_NAME; the head's name is given separately and need not
// follow NAME, as serverAdapterInfoTable_head shows. serverCpuInfo, for example, sits at
// inventoryTableOid(2) with columns 1 to 16.
FENWRA_TABLE(serverCpuInfo, CpuInfoEntry, serverCpuInfo_head, getCpuTableInfo, freeCpuInfoEntry,
             inventoryTableOid(2), 16, serverCpuInfo_handler)
FENWRA_TABLE(serverMemInfo, MemInfoEntry, serverMemInfo_head, getMemoryTableInfo, freeMemInfoEntry,
             inventoryTableOid(3), 14, serverMemInfo_handler)
FENWRA_TABLE(serverPcieInfo, PcieInfoEntry, serverPcieInfo_head, getPcieTableInfo,
             freePcieInfoEntry, inventoryTableOid(4), 5, serverPcieInfo_handler)
FENWRA_TABLE(serverHddInfo, HddInfoEntry, serverHddInfo_head, getHddTableInfo, freeHddInfoEntry,
             inventoryTableOid(5), 13, serverHddInfo_handler)
FENWRA_TABLE(serverPsuInfo, PsuInfoEntry, serverPsuInfo_head, getPsuTableInfo, freePsuInfoEntry,
             inventoryTableOid(6), 7, serverPsuInfo_handler)
FENWRA_TABLE(serverBmcNetworkInfo, BmcNetworkInfoEntry, serverBmcNetworkInfo_head,
             getNetworkTableInfo, freeBmcNetworkInfoEntry, shortTableOid(2, 1), 9,
             serverBmcNetworkInfo_handler)
FENWRA_TABLE(serverNetAdapterTable, adapter_entry, serverAdapterInfoTable_head,
             getNetAdapterTableInfo, free_adapter_entry_content, inventoryTableOid(7), 7,
             serverNetAdapterTable_handler)
FENWRA_TABLE(serverNetPortTable, port_entry, serverNetPortInfoTable_head, getNetPortTableInfo,
             free_port_entry_content, inventoryTableOid(8), 10, serverNetPortTable_handler)
FENWRA_TABLE(serverRaidHddTable, raid_hdd_entry, serverRaidHddTable_head, getRaidHddTableInfo,
             free_raid_hdd_entry, inventoryTableOid(9), 5, serverRaidHddTable_handler)
FENWRA_TABLE(serverRaidController, RaidControllerEntry, serverRaidController_head,
             getRaidControllerInfo, freeRaidControllerEntry, inventoryTableOid(10), 18,
             serverRaidController_handler)
FENWRA_TABLE(serverBmcTempSensor, BmcSensorEntry, serverBmcTempSensor_head, getTempTableInfo,
             freeBmcSensorEntry, sensorTableOid(1), 14, serverBmcSensor_handler)
FENWRA_TABLE(serverBmcFanSensor, BmcSensorEntry, serverBmcFanSensor_head, getFanTableInfo,
             freeBmcSensorEntry, sensorTableOid(2), 14, serverBmcSensor_handler)
FENWRA_TABLE(serverBmcVoltageSensor, BmcSensorEntry, serverBmcVoltageSensor_head,
             getVoltageTableInfo, freeBmcSensorEntry, sensorTableOid(3), 14,
             serverBmcSensor_handler)
FENWRA_TABLE(serverBmcCurrentSensor, BmcSensorEntry, serverBmcCurrentSensor_head,
             getCurrentTableInfo, freeBmcSensorEntry, sensorTableOid(4), 14,
             serverBmcSensor_handler)
FENWRA_TABLE(serverBmcPowerSensor, BmcSensorEntry, serverBmcPowerSensor_head, getPowerTableInfo,
             freeBmcSensorEntry, sensorTableOid(5), 14, serverBmcSensor_handler)
FENWRA_TABLE(serverBmcPwmControlSensor, BmcSensorEntry, serverBmcPwmControlSensor_head,
             getPwmTableInfo, freeBmcSensorEntry, shortTableOid(3, 2), 14, serverBmcSensor_handler)
FENWRA_TABLE(serverGpuInfo, GpuInfoEntry, serverGpuInfo_head, getGpuInfoEntry, freeGpuInfoEntry,
             inventoryTableOid(11), 9, serverGpuInfo_handler)

BMC_EXPORT void init_calvex_iterate(void)
{
    // Each table registers on its own; tableInitHelper's result is dropped here, so a table that
    // fails is only logged and the later tables are still registered.
    initialize_table_serverCpuInfo();
    initialize_table_serverMemInfo();
    initialize_table_serverPcieInfo();
    initialize_table_serverHddInfo();
    initialize_table_serverPsuInfo();
    // The network table's OID comes from shortTableOid rather than inventoryTableOid.
    initialize_table_serverBmcNetworkInfo();
    initialize_table_serverNetAdapterTable();
    initialize_table_serverNetPortTable();
    initialize_table_serverRaidHddTable();
    initialize_table_serverRaidController();
    // The sensor tables share a handler but each has its own head, so their caches load and expire
    // separately.
    initialize_table_serverBmcTempSensor();
    initialize_table_serverBmcFanSensor();
    initialize_table_serverBmcVoltageSensor();
    initialize_table_serverBmcCurrentSensor();
    initialize_table_serverBmcPowerSensor();
    // The PWM table takes its OID from shortTableOid(3, 2), not from sensorTableOid like the other
    // five sensor tables.
    initialize_table_serverBmcPwmControlSensor();
    // GPU info is registered last, at inventoryTableOid(11), with 9 columns.
    initialize_table_serverGpuInfo();
}

} // extern "C"
