#pragma once

#include <string>

namespace palvend
{

// The FIFOs palvend answers into: "/var/NSSRADIUSQ", "/var/DELPAMQ",
// "/var/PAMRADIUSQ", and a root requester's own "/var/NSSRADIUSQ.<n>".
// Any other name, or a field without its NUL, gets no answer.
bool isAnswerQueue(const char* field);

// True for the name form of a root requester's own answer FIFO,
// "/var/NSSRADIUSQ.<1 to 10 digits>" (a NUL-terminated text).
bool isOwnAnswerQueue(const char* path);

} // namespace palvend
