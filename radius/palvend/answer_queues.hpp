#pragma once

#include <string>

namespace palvend
{

// The FIFOs palvend answers into: "/var/NSSRADIUSQ", "/var/DELPAMQ",
// "/var/PAMRADIUSQ", and a root requester's own "/var/NSSRADIUSQ.<n>".
// Any other name, or a field without its NUL, gets no answer.
bool isAnswerQueue(const char* field);

} // namespace palvend
