#pragma once

// Queries of the object mapper; every reply is kept in reply order.

#include <bmc/names.hpp>

#include "bus.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dbus::mapper
{

inline constexpr const char* service = bmc::names::mapperService;
inline constexpr const char* path = bmc::names::mapperPath;
inline constexpr const char* interface = bmc::names::mapperInterface;

// (service, interfaces) pairs of one object.
using ServiceMap = std::vector<std::pair<std::string, std::vector<std::string>>>;
// (object path, services) pairs.
using SubTree = std::vector<std::pair<std::string, ServiceMap>>;

SubTree getSubTree(Bus& bus, const std::string& root, int32_t depth,
                   const std::vector<std::string>& interfaces);
std::vector<std::string> getSubTreePaths(Bus& bus, const std::string& root, int32_t depth,
                                         const std::vector<std::string>& interfaces);
ServiceMap getObject(Bus& bus, const std::string& objectPath,
                     const std::vector<std::string>& interfaces);

} // namespace dbus::mapper
