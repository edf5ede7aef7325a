#pragma once

// Serial-number change records of SMBIOS components, kept in
// "/var/lib/smbios/change_record.json". Errors reach the caller as
// nlohmann::json exceptions (parse_error, type_error).

#include <bmc/export.h>

#include <map>
#include <string>

// Records the present components of one category with their current serial
// numbers against what was recorded before, and rewrites the document.
BMC_EXPORT void getMerrow(const std::string& category,
                          const std::map<std::string, std::string>& serials);

namespace CR
{
// Same as getMerrow.
BMC_EXPORT void getAssetMerrow(const std::string& category,
                               const std::map<std::string, std::string>& serials);
} // namespace CR
