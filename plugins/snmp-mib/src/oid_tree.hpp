#pragma once

// Object identifiers of the server-information tree E.1, where E is
// 1.3.6.1.4.1 followed by the enterprise number.

#include <fenwra/agent.hpp>

#include <array>
#include <cstddef>

#ifndef FENWRA_ENTERPRISE_NUMBER
#error "FENWRA_ENTERPRISE_NUMBER must be set by the build"
#endif

namespace fenwra
{

inline constexpr oid enterpriseNumber = FENWRA_ENTERPRISE_NUMBER;

// Inventory scalars: E.1.1.1.1.group.item.
inline constexpr std::size_t inventoryScalarOidLength = 13;
// Time (E.1.2.2.item) and power (E.1.3.1.item) scalars.
inline constexpr std::size_t settingScalarOidLength = 11;

using InventoryScalarOid = std::array<oid, inventoryScalarOidLength>;
using SettingScalarOid = std::array<oid, settingScalarOidLength>;

constexpr InventoryScalarOid inventoryScalarOid(oid group, oid item)
{
    return {1, 3, 6, 1, 4, 1, enterpriseNumber, 1, 1, 1, 1, group, item};
}

constexpr SettingScalarOid settingScalarOid(oid branch, oid leaf, oid item)
{
    return {1, 3, 6, 1, 4, 1, enterpriseNumber, 1, branch, leaf, item};
}

// Inventory groups below E.1.1.1.1.
namespace group
{
inline constexpr oid bmc = 1;
inline constexpr oid bmcIdentity = 2;
inline constexpr oid bios = 3;
inline constexpr oid cpld = 4;
inline constexpr oid product = 5;
inline constexpr oid chassis = 6;
inline constexpr oid board = 7;
inline constexpr oid system = 8;
} // namespace group

// E.1.2.2 and E.1.3.1.
inline constexpr oid timeBranch[] = {2, 2};
inline constexpr oid powerBranch[] = {3, 1};

// A table's OID: E.1 followed by its own arcs, up to the table node.
struct TableOid
{
    std::array<oid, 12> arcs;
    std::size_t length;
};

constexpr TableOid inventoryTableOid(oid table)
{
    return {{1, 3, 6, 1, 4, 1, enterpriseNumber, 1, 1, 1, table, 1}, 12};
}

constexpr TableOid sensorTableOid(oid table)
{
    return {{1, 3, 6, 1, 4, 1, enterpriseNumber, 1, 1, 2, table, 1}, 12};
}

constexpr TableOid shortTableOid(oid branch, oid leaf)
{
    return {{1, 3, 6, 1, 4, 1, enterpriseNumber, 1, branch, leaf, 1, 0}, 11};
}

} // namespace fenwra
