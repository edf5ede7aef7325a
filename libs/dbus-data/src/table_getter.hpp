#pragma once

// The one shape of a table getter: one table read, one calloc'd array of
// records, each record filled from its object's texts in the query's name
// order. The texts live in the read's own containers, so whatever no record
// copies is released with them on every path.

#include "c_texts.hpp"
#include <bmc/export.h>
#include <vantic/table_fields.hpp>
#include "table_reader.hpp"

#include <climits>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>

namespace vantic
{

using TextRow = std::vector<Cell>;

// One table read: the objects under `root` carrying `interface`, one text
// per name.
struct TableQuery
{
    const char* root;
    const char* interface;
    std::span<const char* const> names;
};

inline int readTable(const TableQuery& query, TextTable& out,
                     std::vector<TableObject>* objects = nullptr)
{
    return readTable(query.root, query.interface, query.names.data(),
                     static_cast<int>(query.names.size()), out, objects);
}

// One calloc'd record per element of `sources` (at least one slot, so that
// no record is still an allocation): `fill(record, source)` fills the
// library's words and may throw; `release(&record)` frees a record's texts.
// When a fill throws, every record is released, the array freed and the
// exception passed on. Throws std::bad_alloc when the calloc fails.
template <typename Record, typename Sources, typename Fill, typename Release>
Record* fillRecords(const Sources& sources, Fill&& fill, Release&& release)
{
    const std::size_t n = std::size(sources);
    auto* array = static_cast<Record*>(std::calloc(n == 0 ? 1 : n, sizeof(Record)));
    if (!array)
        throw std::bad_alloc();
    std::size_t k = 0;
    try
    {
        for (const auto& source : sources)
        {
            fill(array[k], source);
            ++k;
        }
    }
    catch (...)
    {
        // The record being filled holds what it took so far.
        for (std::size_t i = 0; i <= k && i < n; ++i)
            release(&array[i]);
        std::free(array);
        throw;
    }
    return array;
}

// fillRecords handed out through *rows, their number added to *count. On
// failure the outputs are unchanged.
template <typename Record, typename Sources, typename Fill, typename Release>
int handOutRecords(const Sources& sources, Record** rows, int* count, Fill&& fill,
                   Release&& release)
{
    const std::size_t n = std::size(sources);
    if (static_cast<long long>(n) > static_cast<long long>(INT_MAX) - *count)
        return resultBusFailure;
    *rows = fillRecords<Record>(sources, fill, release);
    *count += static_cast<int>(n);
    return resultOk;
}

// A whole table getter: the read of `query`, then one record per object.
template <typename Record, typename Fill, typename Release>
int readRecords(const TableQuery& query, Record** rows, int* count, Fill&& fill,
                Release&& release) noexcept
{
    if (!rows || !count)
        return resultBusFailure;
    return guarded([&] {
        TextTable table;
        int r = readTable(query, table);
        if (r != resultOk)
            return r;
        return handOutRecords(table, rows, count, fill, release);
    });
}

// Frees the given text fields and clears them; NULL fields are skipped.
template <typename... Text>
void releaseTexts(Text*&... texts) noexcept
{
    ((std::free(texts), texts = nullptr), ...);
}

} // namespace vantic
