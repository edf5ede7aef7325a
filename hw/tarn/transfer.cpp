// The path-based transfers: open the node, obtain access and transfer; the
// node releases access and closes on every path.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access.hpp"
#include <locking/unixlib.hpp>
#include <bmc/i2c_dev.hpp>
#include <tarn.h>

namespace tarn
{
namespace
{

// Bound on the messages in one combined transfer; the i2c_msg array is built on the stack at this
// size.
constexpr unsigned kMaxRecords = 20;
// Read messages carry I2C_M_NOSTART as well as I2C_M_RD; the tests expect exactly this pair on the
// read half.
constexpr uint16_t kReadFlags = I2C_M_RD | I2C_M_NOSTART;
// Timeout passed to wait_for_read and wait_for_readwrite; the tests measure it as about one
// second.
constexpr int kReadyTimeout = 1;

// One message of a combined transfer before it becomes an i2c_msg, where length is cut to 16 bits.
struct TransferRecord
{
    uint8_t address;
    uint32_t direction; // 1 = read
    uint32_t length;
    unsigned char* buffer;
};

// Argument errors set EINVAL and return -1 before any node is opened.
int refuse()
{
    errno = EINVAL;
    return -1;
}

int internal_master_write(int fd, int address, const unsigned char* data, int length)
{
    // Only the low byte of the address is used, so 0x150 addresses 0x50.
    if (::ioctl(fd, I2C_SLAVE, address & 0xff) < 0)
    {
        std::fputs("Cannot set remote slave device for master write", stdout);
        return -1;
    }
    // Any count other than length, including -1, sets EREMOTEIO; the count itself is returned
    // unchanged.
    const int count = sigwrap_write(fd, data, static_cast<unsigned>(length));
    if (count != length)
        errno = EREMOTEIO;
    return count;
}

int internal_master_read(int fd, int address, unsigned char* buf, int length)
{
    // Marker byte: if the call fails before reading, buf[0] stays 0xff. With length 0 the buffer
    // is not touched and may be null.
    if (length > 0)
        buf[0] = 0xff;
    if (::ioctl(fd, I2C_SLAVE, address & 0xff) < 0)
    {
        std::fputs("Cannot set remote slave device for master read", stdout);
        return -1;
    }
    // Only this path prints on a failed wait; the combined path does not.
    if (wait_for_read(fd, kReadyTimeout) != 0)
    {
        std::fputs("Error waiting for bus to be readable", stdout);
        return -1;
    }
    const int count = sigwrap_read(fd, buf, static_cast<unsigned>(length));
    if (count != length)
        errno = EREMOTEIO;
    return count;
}

int internal_multimsg(const TransferRecord* records, unsigned count, int fd, bool wait)
{
    // More records than the stack array holds returns -1 without setting errno.
    if (count > kMaxRecords)
        return -1;
    i2c_msg msgs[kMaxRecords];
    for (unsigned i = 0; i < count; ++i)
    {
        msgs[i].addr = records[i].address;
        msgs[i].flags = records[i].direction == 1 ? kReadFlags : 0;
        msgs[i].len = static_cast<uint16_t>(records[i].length);
        msgs[i].buf = records[i].buffer;
    }
    if (wait && wait_for_readwrite(fd, kReadyTimeout) != 0)
        return -1;
    const int done = bmc::i2c::transfer(fd, msgs, count);
    // If, for example, 1 of 2 messages is done, errno becomes EREMOTEIO but 1 is still returned. A
    // negative result keeps the transfer's own errno.
    if (done >= 0 && static_cast<unsigned>(done) != count)
        errno = EREMOTEIO;
    return done;
}

int internal_writeread(int fd, int address, const unsigned char* wbuf, unsigned char* rbuf,
                       int wlen, int rlen)
{
    TransferRecord records[2];
    unsigned count = 0;
    const auto addr = static_cast<uint8_t>(address);
    // A zero length leaves its side out, so a read-only call sends one message; both lengths zero
    // give -1 without setting errno.
    if (wlen != 0)
        records[count++] = {addr, 0, static_cast<uint32_t>(wlen), const_cast<unsigned char*>(wbuf)};
    if (rlen != 0)
        records[count++] = {addr, 1, static_cast<uint32_t>(rlen), rbuf};
    if (count == 0)
        return -1;
    const int done = internal_multimsg(records, count, fd, true);
    if (done < 0)
        return done;
    // Success means every message was transferred, and it returns 0 rather than a count.
    return static_cast<unsigned>(done) == count ? 0 : -1;
}

} // namespace
} // namespace tarn

using namespace tarn;

extern "C" int i2c_master_write(const char* path, int address, const unsigned char* data,
                                int length)
{
    if (length < 0)
        return refuse();
    // Node opens the path; leaving scope releases access and closes it on every return below.
    Node node(path);
    if (node.fd() < 0)
    {
        std::printf("Cannot open %s, %s\n", path, std::strerror(errno));
        return -1;
    }
    // A negative result from obtain is returned unchanged.
    if (const int access = node.obtain(); access < 0)
    {
        std::puts("i2c_master_write Cannot obtain shared lock on i2c device file");
        return access;
    }
    return internal_master_write(node.fd(), address, data, length);
}

extern "C" int i2c_master_read(const char* path, int address, unsigned char* buf, int length)
{
    if (length < 0 || (length > 0 && !buf))
        return refuse();
    Node node(path);
    // An open failure here prints nothing, unlike the write and combined calls.
    if (node.fd() < 0)
        return -1;
    if (const int access = node.obtain(); access < 0)
    {
        std::puts("i2c_master_read Cannot obtain shared lock on i2c device file");
        return access;
    }
    return internal_master_read(node.fd(), address, buf, length);
}

extern "C" int i2c_writeread(const char* path, int address, const unsigned char* wbuf,
                             unsigned char* rbuf, int wlen, int rlen)
{
    if (wlen < 0 || wlen > 0xffff || rlen < 0 || rlen > 0xffff)
        return refuse();
    Node node(path);
    if (node.fd() < 0)
    {
        std::printf("can't open %s\n", path);
        return -1;
    }
    if (const int access = node.obtain(); access < 0)
    {
        std::puts("i2c_writeread Cannot obtain shared lock on i2c device file");
        return access;
    }
    return internal_writeread(node.fd(), address, wbuf, rbuf, wlen, rlen);
}
