#pragma once

#include <string>

namespace merrow
{

// Replaces the file at path with text: a new file of a unique name beside it
// (with the old file's mode, owner and group where they can be set; a new
// one mode 0666 less the umask), written, fsync'd and renamed over it, when
// the caller may write the old file. On any failure or refusal the new file
// is removed and the old one stays whole. Temporaries that writers which died
// left beside it are removed first.
bool replaceFile(const std::string& path, const std::string& text);

} // namespace merrow
