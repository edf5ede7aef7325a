#pragma once

// The layout of the scalar groups: one table of their sizes, from which
// every offset into the name and handler arrays is summed.

#include <fenwra/agent.hpp>

#include <array>

namespace fenwra
{

// In the order of scalarHandlerFunc. scalarHandlerName holds the same
// groups but BIOS, whose names are the exported biosHandlerName.
enum ScalarGroupId : int
{
    bmcGroup,
    productGroup,
    systemGroup,
    biosGroup,
    chassisGroup,
    boardGroup,
    timeGroup,
    powerGroup,
    scalarGroupCount
};

inline constexpr int scalarGroupSize[scalarGroupCount] = {5, 6, 7, 11, 3, 5, 4, 3};
static_assert(scalarGroupSize[bmcGroup] == 5 && scalarGroupSize[productGroup] == 6 &&
              scalarGroupSize[systemGroup] == 7 && scalarGroupSize[biosGroup] == 11 &&
              scalarGroupSize[chassisGroup] == 3 && scalarGroupSize[boardGroup] == 5 &&
              scalarGroupSize[timeGroup] == 4 && scalarGroupSize[powerGroup] == 3);

constexpr bool inNameArray(int group)
{
    return group != biosGroup;
}

// Where `group` starts in scalarHandlerFunc.
constexpr int funcAt(int group)
{
    int at = 0;
    for (int g = 0; g < group; ++g)
        at += scalarGroupSize[g];
    return at;
}

// Where `group` starts in scalarHandlerName.
constexpr int nameAt(int group)
{
    int at = 0;
    for (int g = 0; g < group; ++g)
        if (inNameArray(g))
            at += scalarGroupSize[g];
    return at;
}

inline constexpr int scalarFuncCount = funcAt(scalarGroupCount);
inline constexpr int scalarNameCount = nameAt(scalarGroupCount);
static_assert(scalarFuncCount == 44 && scalarNameCount == 33);

// Registration names of every group but BIOS.
extern const std::array<const char*, scalarNameCount> scalarHandlerName;
// Handlers of every group, BIOS between System and Chassis.
extern const std::array<Netsnmp_Node_Handler*, scalarFuncCount> scalarHandlerFunc;

extern const int biosPriv[11];
extern const int chassisPriv[3];

} // namespace fenwra
