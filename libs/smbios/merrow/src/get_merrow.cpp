/*
 * Routes both exported entry points to one process-wide ChangeRecords at the fixed document path,
 * so its cache is loaded once and shared by every call in the process.
 */
#include <merrow/change_records.hpp>
#include <merrow/merrow.hpp>

namespace
{
// The process-wide cache of the document.
merrow::ChangeRecords AssetRecordCache{"/var/lib/smbios/change_record.json"};
} // namespace

void getMerrow(const std::string& category, const std::map<std::string, std::string>& serials)
{
    AssetRecordCache.update(category, serials);
}

namespace CR
{
void getAssetMerrow(const std::string& category, const std::map<std::string, std::string>& serials)
{
    getMerrow(category, serials);
}
} // namespace CR
