#pragma once
// "/dev/aspeed-xdma" as the interposers see it. Each call is false (or does
// nothing) for a path or descriptor that is not the simulated device.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace sim::xdma
{

bool deviceOpen(const char* path, int flags, int& result);
bool deviceIoctl(int fd, unsigned long request, int& result);
bool deviceWrite(int fd, const void* buf, std::size_t count, ssize_t& result);
bool deviceMmap(std::size_t length, int prot, int flags, int fd, off_t offset, void*& result);

// Sets what poll reported for the device's descriptors, and result.
void devicePolled(pollfd* fds, nfds_t nfds, int& result);

void deviceClose(int fd);

} // namespace sim::xdma
