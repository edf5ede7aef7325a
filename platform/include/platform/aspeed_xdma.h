#pragma once
// Interface of the Aspeed XDMA driver as vessik uses it: the device node, the
// 16-byte operation record written to start a transfer and the reset
// request. A BMC build may put the kernel's own header in place of this one.

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

#define ASPEED_XDMA_DEVICE "/dev/aspeed-xdma"

// Directions of an operation.
#define ASPEED_XDMA_DOWNSTREAM 0u // host memory to the BMC buffer
#define ASPEED_XDMA_UPSTREAM 1u   // BMC buffer to host memory

// Resets the engine; no argument.
#define ASPEED_XDMA_IOCTL_RESET _IO(0xb7, 0)

// One operation, little-endian, no padding.
struct xdma_op
{
    uint64_t host_addr;
    uint32_t len;
    uint32_t upstream;
} __attribute__((packed));

#ifdef __cplusplus
static_assert(sizeof(xdma_op) == 16, "xdma_op is 16 bytes");
static_assert(offsetof(xdma_op, host_addr) == 0, "host_addr at 0");
static_assert(offsetof(xdma_op, len) == 8, "len at 8");
static_assert(offsetof(xdma_op, upstream) == 12, "upstream at 12");
static_assert(ASPEED_XDMA_IOCTL_RESET == 0xb700, "reset request 0xB700");
#endif
