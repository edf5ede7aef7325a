#pragma once
// The i2c-dev nodes as the interposers see them. Each call is false (or
// does nothing) for a path or descriptor that is not a simulated node.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace sim::i2c
{

bool simOpen(const char* path, int flags, int& result);
bool simIoctl(int fd, unsigned long request, void* arg, int& result);
bool simReadWrite(int fd, void* buf, std::size_t count, bool read, ssize_t& result);
void simClose(int fd);

using FcntlFn = int (*)(int, int, ...);

// fcntl (or fcntl64) through real; record locks on nodes are logged.
int simFcntl(FcntlFn real, int fd, int cmd, void* arg);

// Takes the nodes of buses that never become ready out of a poll; putBack
// restores them once it returns.
std::vector<std::pair<nfds_t, int>> hideUnready(pollfd* fds, nfds_t nfds);
void putBack(pollfd* fds, const std::vector<std::pair<nfds_t, int>>& hidden);

} // namespace sim::i2c
