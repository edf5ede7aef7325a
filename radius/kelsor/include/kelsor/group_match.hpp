#pragma once

#include <string_view>

namespace kelsor
{

// True when `word` is not empty and occurs in `text` bounded on each side by
// the text's end or a character other than a letter, digit, '_', '-', '.'.
bool containsWord(std::string_view text, std::string_view word);

// True when `path` is the configuration's path or lies below it.
bool underConfig(std::string_view path, std::string_view config);

} // namespace kelsor
