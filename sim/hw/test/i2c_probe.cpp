// i2c-probe NODE ADDRESS REGISTER LENGTH: one write-then-read transfer on an
// i2c-dev node, printed as hex; a stand-in for a program run unchanged on
// the simulated buses.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: i2c-probe NODE ADDRESS REGISTER LENGTH\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    if (fd < 0)
    {
        std::printf("open: %s\n", std::strerror(errno));
        return 1;
    }
    auto addr = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    auto reg = static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0));
    std::vector<uint8_t> out(std::strtoul(argv[4], nullptr, 0));
    i2c_msg msgs[2] = {{addr, 0, 1, &reg},
                       {addr, I2C_M_RD, static_cast<uint16_t>(out.size()), out.data()}};
    i2c_rdwr_ioctl_data data{msgs, 2};
    if (ioctl(fd, I2C_RDWR, &data) < 0)
    {
        std::printf("transfer: %s\n", std::strerror(errno));
        close(fd);
        return 1;
    }
    for (uint8_t b : out)
        std::printf("%02x", b);
    std::printf("\n");
    close(fd);
    return 0;
}
