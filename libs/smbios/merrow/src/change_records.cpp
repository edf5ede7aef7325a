#include <merrow/change_records.hpp>

#include "replace_file.hpp"

#include <bmc/regular_file.hpp>
#include <bmc/sys.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace merrow
{

using nlohmann::json;

namespace
{

// Levels a document may nest, the top object being the first. The format has
// three; printing and copying a document recurse once per level, so a much
// deeper one would overflow the stack.
constexpr size_t maxDepth = 64;

// The JSON library's own document builder, stopped by a value nested deeper
// than maxDepth.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json>
{
  public:
    explicit DepthLimitedBuilder(json& root) : json_sax_dom_parser(root) {}

    bool start_object(size_t n) { return enter() && json_sax_dom_parser::start_object(n); }
    bool start_array(size_t n) { return enter() && json_sax_dom_parser::start_array(n); }
    bool end_object()
    {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

  private:
    bool enter() { return ++depth_ <= maxDepth; }

    size_t depth_ = 0;
};

// The whole content of the open file; a read error is the JSON library's
// parse error, since only its exceptions reach the caller.
std::string contentOf(int fd)
{
    std::string text;
    char chunk[16 * 1024];
    for (;;)
    {
        const ssize_t n = BMC_EINTR_RETRY(::read(fd, chunk, sizeof chunk));
        if (n < 0)
            throw json::parse_error::create(
                101, text.size(), std::string("cannot read the document: ") + std::strerror(errno),
                nullptr);
        if (n == 0)
            return text;
        text.append(chunk, static_cast<size_t>(n));
    }
}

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
    // Only a regular file is a document: anything else counts as none, as a
    // missing file does.
    const bmc::Fd fd = bmc::openRegularFile(path_.c_str());
    if (!fd)
        return;
    std::istringstream in(contentOf(fd.get()));
    json loaded;
    DepthLimitedBuilder builder(loaded);
    // One value; text after it is ignored. Malformed text throws parse_error.
    if (!json::sax_parse(in, &builder, json::input_format_t::json, false))
    {
        auto at = in.tellg();
        throw json::parse_error::create(
            101, at > 0 ? static_cast<size_t>(at) : 0,
            "value nested deeper than " + std::to_string(maxDepth) + " levels", nullptr);
    }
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
