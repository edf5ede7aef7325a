/*
 * Wraps three object-mapper queries: each sends the named method to the service, path and
 * interface defined for this namespace, passes the arguments in the order given, and reads the
 * whole reply as one typed value.
 */
#include <dbus/mapper.hpp>

namespace dbus::mapper
{

SubTree getSubTree(Bus& bus, const std::string& root, int32_t depth,
                   const std::vector<std::string>& interfaces)
{
    // depth is an int32_t, so it goes out as the signed 32-bit argument that the method takes.
    Message reply = bus.callMethod(service, path, interface, "GetSubTree", root, depth, interfaces);
    return reply.read<SubTree>();
}

std::vector<std::string> getSubTreePaths(Bus& bus, const std::string& root, int32_t depth,
                                         const std::vector<std::string>& interfaces)
{
    Message reply =
        bus.callMethod(service, path, interface, "GetSubTreePaths", root, depth, interfaces);
    return reply.read<std::vector<std::string>>();
}

ServiceMap getObject(Bus& bus, const std::string& objectPath,
                     const std::vector<std::string>& interfaces)
{
    Message reply = bus.callMethod(service, path, interface, "GetObject", objectPath, interfaces);
    return reply.read<ServiceMap>();
}

} // namespace dbus::mapper
