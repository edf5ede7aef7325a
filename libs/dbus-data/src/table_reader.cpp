// Generic table reader: every object of one interface under a root, its
// properties as texts.

#include "table_reader.hpp"

#include "c_texts.hpp"
#include <vantic/dbus_value.hpp>
#include "mapper.hpp"
#include "system_bus.hpp"
#include "table_getter.hpp"
#include <vantic/value_text.hpp>
#include <vantic.h>

#include <dbus/properties.hpp>

#include <climits>
#include <map>
#include <set>
#include <string_view>

#include <strings.h>

using namespace vantic;

namespace
{

// Case-insensitive test of the first four characters, so "name" and "NameText" both match.
bool beginsWithName(const char* name)
{
    return strncasecmp(name, "Name", 4) == 0;
}

// Reads every property of one object in a single call and returns one optional text per requested
// name, in the order of names.
std::vector<std::optional<std::string>> readRow(const std::string& service, const std::string& path,
                                                const std::set<std::string_view>& wanted,
                                                const char* const* names, int count)
{
    auto all = dbus::getAllProperties<DbusValue>(systemBus(), service, path, "");
    // A name given by several interfaces: the later one wins.
    std::map<std::string_view, const DbusValue*> found;
    // found holds views and pointers into all, which lives until the function returns.
    for (const auto& [name, value] : all)
        if (wanted.contains(name))
            found.insert_or_assign(name, &value);

    std::vector<std::optional<std::string>> row(count);
    for (int i = 0; i < count; ++i)
    {
        // A name listed twice in names gets the same text in both columns.
        auto it = found.find(names[i]);
        if (it != found.end())
            row[i] = valueText(*it->second);
        else if (beginsWithName(names[i]))
            row[i] = dbus::ObjectPath(path).filename();
    }
    return row;
}

// Frees a row of count cells and then the row; free ignores NULL cells.
void releaseRow(char** row, std::size_t cells)
{
    if (!row)
        return;
    for (std::size_t i = 0; i < cells; ++i)
        std::free(row[i]);
    std::free(row);
}

} // namespace

namespace vantic
{

int readTable(const char* root, const char* interface, const char* const* names, int count,
              TextTable& out, std::vector<TableObject>* objects)
{
    // A negative count, or a null list with entries, is refused before any bus call; zero names is
    // allowed and gives empty rows.
    if (count < 0 || (count > 0 && !names))
        return resultBusFailure;
    for (int i = 0; i < count; ++i)
        if (!names[i])
            return resultBusFailure;
    return guarded([&] {
        DbusSubTree tree;
        int r = getSubTree(root, interface, tree);
        if (r != resultOk)
            return r;
        // readRow uses this set to skip properties nobody asked for.
        const std::set<std::string_view> wanted(names, names + count);
        TextTable rows;
        rows.reserve(tree.size());
        std::vector<TableObject> read;
        for (auto& [path, services] : tree)
        {
            // The mapper lists no object without a service; nothing to ask.
            if (services.empty())
                continue;
            // Only the first service listed for a path is asked.
            rows.push_back(readRow(services.front().first, path, wanted, names, count));
            if (objects)
                read.push_back({std::move(path), std::move(services.front().first)});
        }
        // Results go into out and objects only after every object was read, so a throw in readRow
        // leaves both as they were; existing entries are kept and the new ones appended.
        out.insert(out.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
        if (objects)
            objects->insert(objects->end(), std::make_move_iterator(read.begin()),
                            std::make_move_iterator(read.end()));
        return resultOk;
    });
}

} // namespace vantic

extern "C" BMC_EXPORT int getDbusTableData(const char* root, const char* interface,
                                           const char* const* names, int count, char**** rows,
                                           int* rowCount)
{
    if (!rows || !rowCount)
        return resultBusFailure;
    return guarded([&] {
        TextTable table;
        int r = readTable(root, interface, names, count, table);
        if (r != resultOk)
            return r;
        // readTable has already refused a negative count, so this cast cannot wrap.
        const auto cellCount = static_cast<std::size_t>(count);
        // handOutRecords adds the row count to *rowCount; if building a row throws, every row
        // built so far is freed with releaseRow.
        return handOutRecords(
            table, rows, rowCount,
            [&](char**& row, const TextRow& cells) {
                // Cells without a value are not set in the TextArray, and release() hands the
                // row's array to the record.
                TextArray texts(cellCount);
                for (std::size_t i = 0; i < cellCount; ++i)
                    if (cells[i])
                        texts.set(i, *cells[i]);
                row = texts.release();
            },
            [&](char*** row) { releaseRow(*row, cellCount); });
    });
}
