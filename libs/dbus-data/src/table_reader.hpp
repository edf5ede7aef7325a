#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantic
{

// One row per object, one cell per requested name; an absent cell is
// std::nullopt.
using TextTable = std::vector<std::vector<std::optional<std::string>>>;

// The object a row was read from: its path and the service asked.
struct TableObject
{
    std::string path;
    std::string service;
};

// getDbusTableData without the C arrays: appends the rows to `out` and, when
// `objects` is given, each row's object to it.
int readTable(const char* root, const char* interface, const char* const* names, int count,
              TextTable& out, std::vector<TableObject>* objects = nullptr);

} // namespace vantic
