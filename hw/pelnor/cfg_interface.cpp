/*
 * Drives the CPLD configuration interface through an i2c-dev descriptor and device address that
 * the object only stores and never opens or closes. Each command is a fixed byte string sent by
 * i2c_send_message as one write message through bmc::i2c::transfer. Status and page reads go
 * through writeRead, which puts the command and the read into one request. wait_cfg_not_busy
 * builds on read_cfg_status by polling it until the busy bit clears.
 */
#include "cfg_interface.hpp"

#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <bmc/i2c_dev.hpp>
#include <bmc/sys.h>

namespace pelnor
{
namespace
{

// 10000 polls with at least 1000 µs of sleep each means giving up after no less than 10 s, plus
// the time the reads take.
constexpr int kBusyPolls = 10000;
constexpr long kBusyPollMicroseconds = 1000;

// N comes from the array's type, so the length always matches the literal; for example, {0xff}
// sends 1 byte and {0x74, 0x08, 0x00} sends 3.
template <std::size_t N>
int send(const CfgInterface& cfg, const uint8_t (&bytes)[N])
{
    return cfg.i2c_send_message(N, bytes);
}

} // namespace

void sleepMicroseconds(long usec)
{
    const timespec until = bmc_monotonic_in_us(usec);
    bmc_sleep_until(&until);
}

int CfgInterface::i2c_send_message(std::size_t length, const uint8_t* bytes) const
{
    // The cast drops const only to fit i2c_msg; a message without I2C_M_RD is only read from.
    i2c_msg msg{address_, 0, static_cast<uint16_t>(length), const_cast<uint8_t*>(bytes)};
    // transfer returns the number of messages done, so both -1 and a short count fail here.
    if (bmc::i2c::transfer(fd_, &msg, 1) != 1)
    {
        std::fputs("i2c_send_message error\n", stdout);
        return -1;
    }
    return 0;
}

bool CfgInterface::writeRead(const uint8_t* command, std::size_t length, uint8_t* out,
                             std::size_t outLength) const
{
    // Both messages go in one request, so the read follows its command with no other transfer
    // between them.
    i2c_msg msgs[2] = {{address_, 0, static_cast<uint16_t>(length), const_cast<uint8_t*>(command)},
                       {address_, I2C_M_RD, static_cast<uint16_t>(outLength), out}};
    if (bmc::i2c::transfer(fd_, msgs, 2) != 2)
    {
        std::fputs("i2c_send_and_receive error\n", stdout);
        return false;
    }
    return true;
}

int CfgInterface::enable_cfg_interface() const
{
    return send(*this, {0x74, 0x08, 0x00});
}
int CfgInterface::erase_flash() const
{
    return send(*this, {0x0e, 0x0c, 0x00, 0x00});
}
int CfgInterface::cfg_reset_addr() const
{
    return send(*this, {0x46, 0x00, 0x00, 0x00});
}
int CfgInterface::set_done() const
{
    return send(*this, {0x5e, 0x00, 0x00, 0x00});
}
int CfgInterface::disable_cfg_interface() const
{
    return send(*this, {0x26, 0x00, 0x00});
}
int CfgInterface::refresh() const
{
    return send(*this, {0x79, 0x00, 0x00});
}
int CfgInterface::no_operation() const
{
    return send(*this, {0xff});
}

int CfgInterface::write_conf_page(const uint8_t* page) const
{
    // The 4-byte header is followed by the page, 20 bytes in all; page must hold kPageSize bytes.
    uint8_t message[4 + kPageSize] = {0x70, 0x00, 0x00, 0x01};
    std::memcpy(message + 4, page, kPageSize);
    return i2c_send_message(sizeof message, message);
}

int64_t CfgInterface::read_cfg_status() const
{
    static constexpr uint8_t command[] = {0x3c, 0x00, 0x00, 0x00};
    uint8_t word[4] = {};
    if (!writeRead(command, sizeof command, word, sizeof word))
        return -1;
    // Widening to uint32_t keeps the top byte from shifting into an int's sign bit, so a good
    // status is never negative and stays apart from -1. For example, bytes 00 00 11 00 give
    // 0x1100, which has the busy and done bits set.
    return static_cast<int64_t>(uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 |
                                uint32_t{word[2]} << 8 | word[3]);
}

bool CfgInterface::read_cfg_page(uint8_t* page) const
{
    static constexpr uint8_t command[] = {0x73, 0x00, 0x00, 0x01};
    return writeRead(command, sizeof command, page, kPageSize);
}

int CfgInterface::wait_cfg_not_busy() const
{
    for (int poll = 0; poll < kBusyPolls; ++poll)
    {
        const int64_t status = read_cfg_status();
        // status < 0 is tested first because -1 has every bit set and would otherwise read as both
        // fail and busy. The fail bit wins even while busy is set.
        if (status < 0 || (status & kStatusFail))
            return -1;
        if (!(status & kStatusBusy))
            return 0;
        sleepMicroseconds(kBusyPollMicroseconds);
    }
    return -1;
}

} // namespace pelnor
