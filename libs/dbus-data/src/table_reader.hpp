#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantic
{

// One row per object, one cell per requested name; an absent cell is
// std::nullopt.
using TextTable = std::vector<std::vector<std::optional<std::string>>>;

// getDbusTableData without the C arrays: appends the rows to `out`.
int readTable(const char* root, const char* interface, const char* const* names, int count,
              TextTable& out);

} // namespace vantic
