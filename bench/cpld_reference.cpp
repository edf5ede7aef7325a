// The requests and sleeps of a CPLD flash upload that meets no busy device,
// as a bare loop: enable, erase, 1 s, the pages with 200 us after each, the
// verify reads, done, 10 ms, disable, refresh, 10 ms, each step with the
// status read it needs. Timer slack 1 ns, as the settle times are minimums.
//   cpld-reference NODE ADDRESS IMAGE

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

constexpr std::size_t pageSize = 16;
int fd = -1;
uint16_t address = 0;

void send(const uint8_t* command, std::size_t length, uint8_t* in = nullptr,
          std::size_t inLength = 0)
{
    i2c_msg msgs[2] = {{address, 0, static_cast<uint16_t>(length), const_cast<uint8_t*>(command)},
                       {address, I2C_M_RD, static_cast<uint16_t>(inLength), in}};
    i2c_rdwr_ioctl_data data{msgs, inLength ? 2u : 1u};
    if (::ioctl(fd, I2C_RDWR, &data) != static_cast<int>(data.nmsgs))
        std::exit(1);
}

template <std::size_t N>
void request(const uint8_t (&command)[N], uint8_t* in = nullptr, std::size_t inLength = 0)
{
    send(command, N, in, inLength);
}

void status()
{
    uint8_t word[4];
    request({0x3c, 0, 0, 0}, word, sizeof word);
}

void sleepMicroseconds(long usec)
{
    const timespec t{usec / 1000000, usec % 1000000 * 1000};
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    address = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    std::ifstream file(argv[3], std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    const std::size_t pages = image.size() / pageSize;
    fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0 || pages == 0)
        return 1;

    request({0x74, 0x08, 0x00});
    status();
    request({0x0e, 0x0c, 0, 0});
    sleepMicroseconds(1000000);
    status();
    request({0x46, 0, 0, 0});
    uint8_t page[4 + pageSize] = {0x70, 0, 0, 1};
    for (std::size_t k = 0; k < pages; ++k)
    {
        std::memcpy(page + 4, image.data() + k * pageSize, pageSize);
        request(page);
        sleepMicroseconds(200);
        status();
    }
    request({0x46, 0, 0, 0});
    uint8_t back[pageSize];
    for (std::size_t k = 0; k < pages; ++k)
    {
        request({0x73, 0, 0, 1}, back, sizeof back);
        if (std::memcmp(back, image.data() + k * pageSize, pageSize) != 0)
            return 1;
    }
    request({0x5e, 0, 0, 0});
    sleepMicroseconds(10000);
    status();
    request({0x26, 0, 0});
    request({0x79, 0, 0});
    sleepMicroseconds(10000);
    status();
    ::close(fd);
    return 0;
}
