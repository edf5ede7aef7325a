// pelnor: programs a CPLD's configuration flash over I2C from an image file.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cfg_interface.hpp"
#include "options.hpp"
#include "program.hpp"

namespace
{

void say(const char* text)
{
    std::fputs(text, stdout);
}

// The whole pages of the image; -1 when its size cannot be taken.
long countPages(std::FILE* image)
{
    if (std::fseek(image, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(image);
    if (size < 0 || std::fseek(image, 0, SEEK_SET) != 0)
        return -1;
    return size / static_cast<long>(pelnor::kPageSize);
}

int run(const pelnor::Options& options)
{
    const int address = pelnor::parseAddress(options.address);
    if (address < 0)
    {
        say("invalid address\n");
        return -1;
    }
    if (options.bus.compare(0, 4, "i2c-") != 0)
    {
        say("invalid i2c device\n");
        return -1;
    }
    std::FILE* image = std::fopen(options.image.c_str(), "rb");
    if (!image)
    {
        std::printf("open %s error,please check file path\n", options.image.c_str());
        say("upload cpld failed\n");
        return -1;
    }
    const long pages = countPages(image);
    if (pages < 0)
    {
        std::fclose(image);
        say("write_conf_page failed\n");
        say("upload cpld failed\n");
        return -1;
    }
    if (pages == 0)
    {
        std::fclose(image);
        std::printf("image %s holds no complete 16-byte page\n", options.image.c_str());
        say("upload cpld failed\n");
        return -1;
    }
    const std::string node = "/dev/" + options.bus;
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        std::fclose(image);
        std::printf("Failed to open I2C bus %s,please check i2c bus!\n", node.c_str());
        return -1;
    }
    if (::ioctl(fd, I2C_SLAVE, address) < 0)
    {
        std::fclose(image);
        ::close(fd);
        std::printf("Failed to set I2C address 0x%x,please check slave addr!\n", address);
        return -1;
    }
    const int status = pelnor::program(pelnor::CfgInterface(fd, static_cast<uint16_t>(address)),
                                       image, options.image, pages);
    ::close(fd);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const auto options = pelnor::parseOptions(argc, argv, status);
    const int result = options ? run(*options) : status;
    std::fflush(stdout);
    return result;
}
