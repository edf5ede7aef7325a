#pragma once

// Object mapper queries.

#include <bmc/export.h>

#include <dbus/mapper.hpp>

#include <string>
#include <vector>

// The GetSubTree reply in reply order: (object path, [(service,
// [interface])]); an object's first service is the first pair of its list.
using DbusSubTree = dbus::mapper::SubTree;

extern "C" {
// Appends the subtree of `root` for the one `interface` to `out`.
BMC_EXPORT int getSubTree(const char* root, const char* interface, DbusSubTree& out);
}

namespace vantic
{

// Paths under `root` carrying `interface` whose first service begins with
// `service`, in reply order (getDbusInterface without the C arrays).
int matchingPaths(const char* service, const char* root, const char* interface,
                  std::vector<std::string>& out);

} // namespace vantic
