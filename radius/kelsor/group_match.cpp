/*
 * Text tests for the privilege mapping: whether a group name occurs as a whole word, and whether
 * an object path is a configuration path or lies below it.
 */
#include <kelsor/group_match.hpp>

namespace kelsor
{

namespace
{

bool wordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

} // namespace

bool containsWord(std::string_view text, std::string_view word)
{
    if (word.empty())
        return false;
    // Every occurrence is tried: "adm" in "admin adm" fails at 0 (followed by 'i') and succeeds at
    // 6 (space before, text end after).
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
    {
        size_t end = at + word.size();
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end])))
            return true;
    }
    return false;
}

bool underConfig(std::string_view path, std::string_view config)
{
    // The '/' test keeps ".../Radius2" from counting as under ".../Radius".
    return path.starts_with(config) && (path.size() == config.size() || path[config.size()] == '/');
}

} // namespace kelsor
