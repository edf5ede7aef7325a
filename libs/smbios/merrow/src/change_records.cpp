#include "change_records.hpp"

#include "replace_file.hpp"

#include <fstream>

namespace merrow
{

using nlohmann::json;

namespace
{

json categoryContent(const json& document, const std::string& category)
{
    if (document.is_object())
    {
        auto it = document.find(category);
        if (it != document.end())
            return *it;
    }
    return nullptr;
}

// A record's serial; type_error when the record is not an object or the
// member is missing or not a string.
std::string serialOf(const json& record, const char* key)
{
    const auto& members = record.get_ref<const json::object_t&>();
    auto it = members.find(key);
    return (it == members.end() ? json() : it->second).get<std::string>();
}

} // namespace

json withInventory(const json& document, const std::string& category, const Serials& serials)
{
    json content = categoryContent(document, category);
    if (!content.is_null())
    {
        for (auto& [name, record] : content.get_ref<json::object_t&>())
        {
            serialOf(record, "oldSN");
            std::string recorded = serialOf(record, "newSN");
            auto current = serials.find(name);
            if (current == serials.end())
            {
                record["oldSN"] = recorded;
                record["newSN"] = "";
            }
            else if (current->second != recorded)
            {
                record["oldSN"] = recorded;
                record["newSN"] = current->second;
            }
        }
    }
    for (const auto& [name, serial] : serials)
    {
        if (content.is_object() && content.contains(name))
            continue;
        content[name] = json{{"newSN", serial}, {"oldSN", ""}};
    }

    json updated = document;
    if (updated.is_null())
        updated = json::object();
    updated[category] = std::move(content);
    return updated;
}

std::string documentText(const json& document)
{
    return document.dump(4, ' ', false, json::error_handler_t::strict) + "\n";
}

void ChangeRecords::load()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return;
    json loaded;
    in >> loaded; // one value; text after it is ignored
    cache_ = std::move(loaded);
}

void ChangeRecords::update(const std::string& category, const Serials& serials)
{
    if (cache_.empty())
        load();
    json updated = withInventory(cache_, category, serials);
    std::string text = documentText(updated);
    cache_ = std::move(updated);
    replaceFile(path_, text);
}

} // namespace merrow
