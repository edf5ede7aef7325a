#pragma once

// Texts for Java: the UTF-16 of UTF-8 bytes.

#include <string>

namespace vmdisk
{

// bytes decoded as UTF-8; each maximal subpart of an ill-formed sequence
// becomes one U+FFFD, as the Unicode Standard recommends.
std::u16string utf16(const std::string& bytes);

} // namespace vmdisk
