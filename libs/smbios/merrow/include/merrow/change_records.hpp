#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace merrow
{

using Serials = std::map<std::string, std::string>;

// The document with the category's records updated from the current serial
// numbers; type_error when a record or the document has the wrong shape.
nlohmann::json withInventory(const nlohmann::json& document, const std::string& category,
                             const Serials& serials);

// The document as stored: indent 4, UTF-8 kept, one line end; type_error on
// a string that is not valid UTF-8.
std::string documentText(const nlohmann::json& document);

// The change-record document at one path and its cache, loaded from the file
// only while the cache is empty.
class ChangeRecords
{
  public:
    explicit ChangeRecords(std::string path) : path_(std::move(path)) {}

    // Throws the JSON library's errors; the file and the cache stay as they
    // were then. A failed write of the file is not reported.
    void update(const std::string& category, const Serials& serials);

  private:
    void load();

    std::string path_;
    nlohmann::json cache_;
};

} // namespace merrow
