#pragma once

// Column maps: column c of a table answers one field of its row record,
// INTEGER for an int32 field, OCTET STRING (strlen octets) for a text.

#include <fenwra/agent.hpp>

#include <cstdint>
#include <cstring>
#include <span>

namespace fenwra
{

template <class Row>
struct Column
{
    int32_t Row::*number = nullptr;
    char* Row::*text = nullptr;
};

template <class Row>
constexpr Column<Row> num(int32_t Row::*field)
{
    return {field, nullptr};
}

template <class Row>
constexpr Column<Row> txt(char* Row::*field)
{
    return {nullptr, field};
}

// Column 1 is element 0.
template <class Row>
using ColumnMap = std::span<const Column<Row>>;

template <class Row>
void answerCell(netsnmp_variable_list* var, const Row& row, const Column<Row>& column)
{
    if (column.number)
    {
        snmp_set_var_typed_integer(var, ASN_INTEGER, row.*column.number);
        return;
    }
    const char* text = row.*column.text;
    if (!text)
        text = "";
    snmp_set_var_typed_value(var, ASN_OCTET_STR, text, std::strlen(text));
}

// GET of every request of the list; no row is noSuchInstance.
template <class Row>
void answerGets(ColumnMap<Row> map, netsnmp_agent_request_info* reqinfo,
                netsnmp_request_info* requests)
{
    for (netsnmp_request_info* request = requests; request; request = request->next)
    {
        auto* row = static_cast<Row*>(netsnmp_extract_iterator_context(request));
        netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
        if (!row)
        {
            netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
            continue;
        }
        if (!info || info->colnum < 1 || info->colnum > map.size())
            continue;
        answerCell(request->requestvb, *row, map[info->colnum - 1]);
    }
}

// A table none of whose columns is writable.
template <class Row>
int readOnlyTable(ColumnMap<Row> map, netsnmp_agent_request_info* reqinfo,
                  netsnmp_request_info* requests)
{
    switch (reqinfo->mode)
    {
        case MODE_GET: answerGets(map, reqinfo, requests); break;
        case MODE_SET_RESERVE1:
            for (netsnmp_request_info* request = requests; request; request = request->next)
                netsnmp_set_request_error(reqinfo, request, SNMP_ERR_NOTWRITABLE);
            break;
        default: break;
    }
    return SNMP_ERR_NOERROR;
}

} // namespace fenwra
