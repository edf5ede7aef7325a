#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <bmc/i2c_dev.hpp>
#include <morsk.h>

namespace
{

constexpr uint16_t kAddress = 0x64;

// What each function prints when a step fails.
struct Messages
{
    const char* open;     // formatted with the bus number
    const char* transfer; // formatted with the bus number
};

constexpr Messages kPower{"Sw64 faild open /dev/i2c-%d device\n",
                          "Sw64 write data to /dev/i2c-%d device\n"};
constexpr Messages kCpldWrite{"Sw64 faild open /dev/i2c-1 device\n",
                              "Sw64 write data to /dev/i2c-1 faild\n"};
constexpr Messages kCpldRead{"Sw64 faild open /dev/i2c-1 device\n",
                             "Sw64 read data from /dev/i2c-1 faild\n"};

// Opens the bus, sets the address, runs msgs as one request and closes.
// A request that reports fewer messages than it was given fails too.
int run(int bus, const Messages& text, i2c_msg* msgs, unsigned count)
{
    const int fd = bmc::i2c::openBus(bus);
    if (fd < 0)
    {
        std::printf(text.open, bus);
        return -1;
    }
    int result = 0;
    if (::ioctl(fd, I2C_SLAVE, kAddress) < 0)
    {
        std::printf("Sw64 faild to set slave address to %x\n", kAddress);
        result = -1;
    }
    else if (bmc::i2c::transfer(fd, msgs, count) != static_cast<int>(count))
    {
        std::printf(text.transfer, bus);
        result = -1;
    }
    ::close(fd);
    return result;
}

int writeRegister(int bus, const Messages& text, uint8_t reg, uint8_t value)
{
    uint8_t data[2] = {reg, value};
    i2c_msg msg{kAddress, 0, sizeof data, data};
    return run(bus, text, &msg, 1);
}

} // namespace

extern "C" int Set_Sw64_Power_State(int bus, uint8_t state)
{
    return writeRegister(bus, kPower, 0x00, state);
}

extern "C" int Set_Sw64_Cpld_State(int bus, uint8_t reg, uint8_t value)
{
    return writeRegister(bus, kCpldWrite, reg, value);
}

extern "C" int Get_Sw64_Cpld_State(int bus, uint8_t reg, uint8_t* result)
{
    if (!result)
        return -1;
    uint8_t value = 0;
    i2c_msg msgs[2] = {{kAddress, 0, 1, &reg}, {kAddress, I2C_M_RD, 1, &value}};
    if (run(bus, kCpldRead, msgs, 2) != 0)
        return -1;
    *result = value;
    return 0;
}
