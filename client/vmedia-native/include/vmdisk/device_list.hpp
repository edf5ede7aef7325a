#pragma once

// The local block devices as "lsblk -ndo NAME,TYPE,MODEL" lists them.

#include <map>
#include <optional>
#include <string>

namespace vmdisk
{

using DeviceMap = std::map<std::string, std::string>;

bool startsWith(const std::string& s, const std::string& prefix);

// The command's whole standard output; nothing when it cannot be started or
// run (popen or pclose fails, the shell exits with 126 or 127, or it or the
// command is ended by a signal: the shell then exits with 128 + the signal).
std::optional<std::string> execCmd(const char* command);

// Adds NAME to model text for each line whose TYPE is type (names beginning
// with skipPrefix left out, when it is given); a name keeps its first entry.
// The model text is the rest of the line after TYPE, blanks included.
void addDevices(const std::string& listing, const char* type, const char* skipPrefix,
                DeviceMap& devices);

// Runs the list command and adds the devices of one type; false when the
// command cannot be run, leaving devices unchanged.
bool listDevices(const char* type, const char* skipPrefix, DeviceMap& devices);

} // namespace vmdisk
