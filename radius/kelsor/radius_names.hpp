#pragma once

namespace kelsor
{

inline constexpr const char* service = "xyz.openbmc_project.Radius.Config";
inline constexpr const char* configPath = "/xyz/openbmc_project/user/radius/Radius";
inline constexpr const char* rootPath = "/xyz/openbmc_project/user/radius";
inline constexpr const char* enableInterface = "xyz.openbmc_project.Object.Enable";
inline constexpr const char* enableProperty = "Enabled";
inline constexpr const char* mapperInterface = "xyz.openbmc_project.User.PrivilegeMapperEntry";

} // namespace kelsor
