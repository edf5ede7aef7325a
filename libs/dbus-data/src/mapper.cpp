// Object mapper queries: subtree, paths of one service, Set on every object.

#include "mapper.hpp"

#include "c_texts.hpp"
#include "system_bus.hpp"
#include <vantic.h>

#include <climits>
#include <cstdlib>

using namespace vantic;

// Asks the mapper for objects under root carrying interface at any depth (depth 0), and appends
// them after whatever out already holds.
extern "C" BMC_EXPORT int getSubTree(const char* root, const char* interface, DbusSubTree& out)
{
    if (!root || !interface)
        return resultBusFailure;
    return guarded([&] {
        DbusSubTree tree = dbus::mapper::getSubTree(systemBus(), root, 0, {interface});
        out.insert(out.end(), std::make_move_iterator(tree.begin()),
                   std::make_move_iterator(tree.end()));
        return resultOk;
    });
}

namespace vantic
{

// Only service is checked here; root and interface are checked by getSubTree. Matching is a prefix
// test, so "a.b" also matches a first service named "a.b.c".
int matchingPaths(const char* service, const char* root, const char* interface,
                  std::vector<std::string>& out)
{
    if (!service)
        return resultBusFailure;
    return guarded([&] {
        DbusSubTree tree;
        int r = getSubTree(root, interface, tree);
        if (r != resultOk)
            return r;
        for (auto& [path, services] : tree)
        {
            // Only the first service counts.
            if (!services.empty() && services.front().first.starts_with(service))
                out.push_back(std::move(path));
        }
        return resultOk;
    });
}

} // namespace vantic

extern "C" {

BMC_EXPORT int getDbusInterface(const char* service, const char* root, const char* interface,
                                char*** paths, int* count)
{
    if (!paths || !count)
        return resultBusFailure;
    return guarded([&] {
        std::vector<std::string> found;
        int r = matchingPaths(service, root, interface, found);
        if (r != resultOk)
            return r;
        // *count is a running total that the new paths are added to: *count == 3 with two paths
        // found leaves 5. This check refuses a sum above INT_MAX before any array is built.
        if (static_cast<long long>(found.size()) > static_cast<long long>(INT_MAX) - *count)
            return resultBusFailure;
        char** array = copyTexts(found);
        *paths = array;
        *count += static_cast<int>(found.size());
        return resultOk;
    });
}

BMC_EXPORT int setDbusPropertyVectorStringWithoutPath(const char* service, const char* interface,
                                                      const char* property, const char* const* list)
{
    if (!service || !interface || !property || !list)
        return resultBusFailure;
    return guarded([&] {
        // A mapper that cannot be asked is a failure, not "no object".
        std::vector<std::string> paths =
            dbus::mapper::getSubTreePaths(systemBus(), "/", 0, {interface});
        for (const std::string& path : paths)
        {
            // Stops at the first object that cannot be set, and objects earlier in the list keep
            // their new value; with no matching object the result is resultOk.
            if (setDbusPropertyVectorString(service, path.c_str(), interface, property, list) !=
                resultOk)
                return resultBusFailure;
        }
        return resultOk;
    });
}

} // extern "C"
