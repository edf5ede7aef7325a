/*
 * Gives the C++ code typed names for the RADIUS settings' D-Bus strings, taken from the C macros
 * so both languages share them.
 */
#pragma once

#include "radius_names.h"

namespace kelsor
{

inline constexpr const char* service = KELSOR_SERVICE;
inline constexpr const char* configPath = KELSOR_CONFIG_PATH;
inline constexpr const char* rootPath = KELSOR_ROOT_PATH;
inline constexpr const char* enableInterface = KELSOR_ENABLE_INTERFACE;
inline constexpr const char* enableProperty = KELSOR_ENABLE_PROPERTY;
inline constexpr const char* mapperInterface = KELSOR_MAPPER_INTERFACE;

} // namespace kelsor
