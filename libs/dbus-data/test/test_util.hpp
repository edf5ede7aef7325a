/*
 * Test helpers that own the C library's malloc'd results and read the fake services' call log.
 * Text, List and Table each free one result shape in their destructor, and their copies are
 * deleted so a buffer is never freed twice. callsSince and logSize read the same log through sim,
 * so a test records logSize() before a call and passes that number to callsSince afterwards to see
 * only its own calls.
 */
#pragma once

// Owners of the library's malloc'd results and call-log helpers.

#include <vantic.h>

#include <sim/testlib.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace vtest
{

// A string result: preset NULL, freed with free().
struct Text
{
    // Null until the library writes through out(), so an untouched Text frees nothing.
    char* p = nullptr;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(p); }
    char** out() { return &p; }
    bool empty() const { return p == nullptr; }
    // A null result reads as "<null>", which keeps it apart from a real empty string.
    std::string str() const { return p ? p : "<null>"; }
};

// A list result: every string, then the array.
struct List
{
    char** p = nullptr;
    int count = 0;
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Frees each of the count strings and then the array, so count must hold the number the
    // library reported.
    ~List()
    {
        if (!p)
            return;
        for (int i = 0; i < count; ++i)
            std::free(p[i]);
        std::free(p);
    }
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        for (int i = 0; p && i < count; ++i)
            out.emplace_back(p[i]);
        return out;
    }
};

// A getDbusTableData result.
struct Table
{
    // rows[k][i] is the cell in row k and column i; count rows of columns cells each.
    char*** rows = nullptr;
    int count = 0;
    int columns = 0;
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    // Frees every cell of every row, then each row array, then the outer array; nothing is freed
    // while rows is null.
    ~Table()
    {
        if (!rows)
            return;
        for (int k = 0; k < count; ++k)
        {
            for (int i = 0; i < columns; ++i)
                std::free(rows[k][i]);
            std::free(rows[k]);
        }
        std::free(rows);
    }
    std::string cell(int row, int column) const
    {
        // No bounds check: row and column must be below count and columns.
        const char* c = rows[row][column];
        return c ? c : "<null>";
    }
};

// Entries the fake services logged after the first `from`.
inline std::vector<sim::Json> callsSince(std::size_t from,
                                         const std::string& log = sim::callLogPath())
{
    auto all = sim::callLog(log);
    // A start at or past the end gives no entries instead of an invalid iterator.
    if (from >= all.size())
        return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

// The current number of logged calls, used as the `from` mark for a later callsSince.
inline std::size_t logSize(const std::string& log = sim::callLogPath())
{
    return sim::callLog(log).size();
}

} // namespace vtest
