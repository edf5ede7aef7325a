// Registration of one table: handler, INTEGER index, iterator, and the
// cache in front of the iterator. A registration the agent refuses (the
// module loaded twice, say) has been freed by the agent: nothing more is
// attached to it.

#include <fenwra/table_framework.hpp>

#include <bmc/export.h>

extern "C" BMC_EXPORT int
tableInitHelper(const char* name, const oid* id, int idLength, int maxColumn, int cacheTimeout,
                Netsnmp_Node_Handler* handler, Netsnmp_First_Data_Point* first,
                Netsnmp_Next_Data_Point* next, NetsnmpCacheLoad* load, NetsnmpCacheFree* release)
{
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(name, handler, id, idLength, HANDLER_CAN_RWRITE);

    netsnmp_table_registration_info* table = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    netsnmp_iterator_info* iterator = SNMP_MALLOC_TYPEDEF(netsnmp_iterator_info);
    if (!reg || !table || !iterator)
    {
        // Out of memory: the table stays unserved.
        netsnmp_handler_registration_free(reg);
        SNMP_FREE(table);
        SNMP_FREE(iterator);
        snmp_log(LOG_ERR, "fenwra: %s not registered (out of memory)\n", name);
        return MIB_REGISTRATION_FAILED;
    }
    netsnmp_table_helper_add_indexes(table, ASN_INTEGER, 0);
    table->min_column = 1;
    table->max_column = maxColumn;

    iterator->get_first_data_point = first;
    iterator->get_next_data_point = next;
    iterator->table_reginfo = table;

    // On failure the agent has freed the registration with the iterator
    // and table records.
    int result = netsnmp_register_table_iterator(reg, iterator);
    if (result != MIB_REGISTERED_OK)
    {
        snmp_log(LOG_ERR, "fenwra: %s not registered (%d)\n", name, result);
        return result;
    }
    netsnmp_mib_handler* cache =
        netsnmp_get_cache_handler(cacheTimeout, load, release, id, idLength);
    if (!cache || netsnmp_inject_handler_before(reg, cache, TABLE_ITERATOR_NAME) != SNMPERR_SUCCESS)
    {
        // Served without rows: the load never runs.
        netsnmp_handler_free(cache);
        snmp_log(LOG_ERR, "fenwra: %s served without its cache\n", name);
    }
    return 0;
}
