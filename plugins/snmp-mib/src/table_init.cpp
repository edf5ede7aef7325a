// Registration of one table: handler, INTEGER index, iterator, the cache in
// front of the iterator and a guard in front of the cache. A registration
// the agent refuses (the module loaded twice, say) has been freed by the
// agent: nothing more is attached to it.

#include <fenwra/table_framework.hpp>

#include <bmc/export.h>

#include <string>

namespace
{

// The agent's cache helper asserts, in the SET modes after RESERVE1, that
// the request loaded a valid cache in RESERVE1. After a failed load it is
// not, and those modes (the FREE that follows the refused RESERVE1) have
// nothing to do below it: this handler, just above the helper, ends them
// here. Its own name marks a request whose RESERVE1 passed it.
int cacheGuard(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg,
               netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    auto* cache = static_cast<netsnmp_cache*>(handler->myvoid);
    switch (reqinfo->mode)
    {
        case MODE_SET_RESERVE1:
            if (!netsnmp_agent_get_list_data(reqinfo, handler->handler_name))
                netsnmp_agent_add_list_data(
                    reqinfo, netsnmp_create_data_list(handler->handler_name, cache, nullptr));
            break;
        case MODE_SET_RESERVE2:
        case MODE_SET_ACTION:
        case MODE_SET_UNDO:
        case MODE_SET_FREE:
            if (!netsnmp_agent_get_list_data(reqinfo, handler->handler_name) || !cache->valid)
                return SNMP_ERR_NOERROR;
            break;
        default: break;
    }
    return netsnmp_call_next_handler(handler, reg, reqinfo, requests);
}

// Puts cacheGuard above the table's cache handler.
void guardCache(netsnmp_handler_registration* reg, netsnmp_mib_handler* cache, const char* name)
{
    const std::string guardName = std::string("fenwra_cache_guard ") + name;
    netsnmp_mib_handler* guard = netsnmp_create_handler(guardName.c_str(), cacheGuard);
    if (guard)
        guard->myvoid = cache->myvoid;
    if (!guard || netsnmp_inject_handler_before(reg, guard, cache->handler_name) != SNMPERR_SUCCESS)
    {
        netsnmp_handler_free(guard);
        snmp_log(LOG_ERR, "fenwra: %s served without its cache guard\n", name);
    }
}

} // namespace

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
        return 0;
    }
    guardCache(reg, cache, name);
    return 0;
}
