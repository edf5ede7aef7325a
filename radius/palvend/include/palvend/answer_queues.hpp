#pragma once

#include <string>

namespace palvend
{

// The FIFOs palvend answers into by path: "/var/NSSRADIUSQ",
// "/var/DELPAMQ", "/var/PAMRADIUSQ", and a root requester's own
// "/var/NSSRADIUSQ.<n>". Any other name, or a field without its NUL, gets
// no answer that way (see privateAnswerName).
bool isAnswerQueue(const char* field);

// True for the name form of a root requester's own answer FIFO,
// "/var/NSSRADIUSQ.<1 to 10 digits>" (a NUL-terminated text).
bool isOwnAnswerQueue(const char* path);

// The same for the name inside "/var": "NSSRADIUSQ.<1 to 10 digits>".
bool isRootAnswerName(const char* name);

// For a field naming an unprivileged requester's own answer FIFO,
// "/var/NSSRADIUSQ.d/<16 lowercase hex digits>", the name inside that
// directory; else nullptr.
const char* privateAnswerName(const char* field);

// True for a name that an unprivileged requester's own answer FIFO has in
// "/var/NSSRADIUSQ.d": 16 lowercase hex digits.
bool isPrivateAnswerName(const char* name);

} // namespace palvend
