#pragma once
// The CPLD's configuration interface over an open i2c-dev node: one write
// message per command, status and page reads as write-then-read requests.

#include <cstddef>
#include <cstdint>

namespace pelnor
{

inline constexpr std::size_t kPageSize = 16;

inline constexpr uint32_t kStatusFail = 0x2000;
inline constexpr uint32_t kStatusBusy = 0x1000;
inline constexpr uint32_t kStatusDone = 0x0100;

class CfgInterface
{
  public:
    CfgInterface(int fd, uint16_t address) : fd_(fd), address_(address) {}

    // One write message; -1 (after "i2c_send_message error\n") on failure.
    int i2c_send_message(std::size_t length, const uint8_t* bytes) const;

    int enable_cfg_interface() const;
    int erase_flash() const;
    int cfg_reset_addr() const;
    int write_conf_page(const uint8_t* page) const;
    int set_done() const;
    int disable_cfg_interface() const;
    int refresh() const;
    int no_operation() const;

    // The status word, first byte most significant; -1 (after
    // "i2c_send_and_receive error\n") on failure.
    int64_t read_cfg_status() const;

    // The page at the address counter; false after
    // "i2c_send_and_receive error\n".
    bool read_cfg_page(uint8_t* page) const;

    // 0 once busy clears; -1 on the fail bit, a failed read or 10000 busy
    // reads 1 ms apart.
    int wait_cfg_not_busy() const;

  private:
    bool writeRead(const uint8_t* command, std::size_t length, uint8_t* out,
                   std::size_t outLength) const;

    int fd_;
    uint16_t address_;
};

// Sleeps at least usec, also across signals.
void sleepMicroseconds(long usec);

} // namespace pelnor
