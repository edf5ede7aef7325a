#pragma once

// What every table shares: the row list filled from one libvantic getter
// call, released through the row-freeing function, walked by the agent's
// table iterator.

#include "agent.hpp"

#include <cstdlib>

namespace fenwra
{

template <class Row>
using TableGetter = int (*)(Row**, int*);
template <class Row>
using RowFree = void (*)(Row*);

// Numbers the rows 1..n in the getter's order, marks them valid and links
// them in array order; the head becomes the array. -1 when the getter fails.
template <class Row>
int loadRows(Row*& head, TableGetter<Row> get)
{
    Row* rows = nullptr;
    int count = 0;
    if (get(&rows, &count) < 0)
        return -1;
    if (count <= 0)
    {
        std::free(rows);
        return 0;
    }
    for (int i = count - 1; i >= 0; --i)
    {
        rows[i].index = i + 1;
        rows[i].valid = 1;
        rows[i].next = i == count - 1 ? head : &rows[i + 1];
    }
    head = rows;
    return 0;
}

// Row-free on every row of the list, then one free of the array.
template <class Row>
void freeRows(Row*& head, RowFree<Row> rowFree)
{
    if (!head)
        return;
    for (Row* row = head; row; row = row->next)
        rowFree(row);
    std::free(head);
    head = nullptr;
}

template <class Row>
netsnmp_variable_list* nextRow(void** loopContext, void** dataContext, netsnmp_variable_list* index)
{
    Row* row = static_cast<Row*>(*loopContext);
    if (!row)
        return nullptr;
    snmp_set_var_typed_integer(index, ASN_INTEGER, row->index);
    *dataContext = row;
    *loopContext = row->next;
    return index;
}

template <class Row>
netsnmp_variable_list* firstRow(Row* head, void** loopContext, void** dataContext,
                                netsnmp_variable_list* index)
{
    *loopContext = head;
    return nextRow<Row>(loopContext, dataContext, index);
}

} // namespace fenwra

extern "C" int tableInitHelper(const char* name, const oid* id, int idLength, int maxColumn,
                               int cacheTimeout, Netsnmp_Node_Handler* handler,
                               Netsnmp_First_Data_Point* first, Netsnmp_Next_Data_Point* next,
                               NetsnmpCacheLoad* load, NetsnmpCacheFree* release);
