#pragma once

// Names and handlers of the scalar groups, in the order the groups are
// laid out: BMC, Product, System, (BIOS,) Chassis, Board, Time, Power.

#include <fenwra/agent.hpp>

namespace fenwra
{

// Registration names of every group but BIOS.
extern const char* const scalarHandlerName[33];
// Handlers of every group, BIOS between System and Chassis.
extern Netsnmp_Node_Handler* const scalarHandlerFunc[44];

extern const int biosPriv[11];
extern const int chassisPriv[3];

} // namespace fenwra
