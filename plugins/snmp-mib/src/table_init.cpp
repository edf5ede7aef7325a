// Registration of one table: handler, INTEGER index, iterator, and the
// cache in front of the iterator.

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
        return 0;
    }
    netsnmp_table_helper_add_indexes(table, ASN_INTEGER, 0);
    table->min_column = 1;
    table->max_column = maxColumn;

    iterator->get_first_data_point = first;
    iterator->get_next_data_point = next;
    iterator->table_reginfo = table;

    netsnmp_register_table_iterator(reg, iterator);
    netsnmp_inject_handler_before(
        reg, netsnmp_get_cache_handler(cacheTimeout, load, release, id, idLength),
        TABLE_ITERATOR_NAME);
    return 0;
}
