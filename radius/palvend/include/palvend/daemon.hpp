#pragma once

#include "userdb.hpp"

namespace palvend
{

// Reads one request from the open request FIFO and serves it: the answer
// goes to the request's answer FIFO, a missed lookup by name is probed.
// Answers into "/var/NSSRADIUSQ.d" go through `privateDir`, that directory
// open (-1: none). Returns after one request (or a dropped partial one).
void serveOne(UserDb& db, int fd, const char* path, int privateDir);

// Start-up and the request loop; returns only when the request FIFO cannot
// be opened (-1).
int run();

} // namespace palvend
