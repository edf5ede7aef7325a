// pelnor: programs a CPLD's configuration flash over I2C from an image file.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <bmc/fd.hpp>
#include <bmc/standard_fds.hpp>
#include <bmc/sys.h>

#include "cfg_interface.hpp"
#include "options.hpp"
#include "program.hpp"

namespace
{

void say(const char* text)
{
    std::fputs(text, stdout);
}

enum class ImageError
{
    NotAFile, // cannot be opened, or not a regular file
    Read,
};

// The whole image file, read before anything is sent. A FIFO is opened
// without waiting for a writer, and refused with every other non-file.
std::optional<std::vector<uint8_t>> readImage(const std::string& path, ImageError& error)
{
    error = ImageError::NotAFile;
    const bmc::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st
    {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    error = ImageError::Read;
    try
    {
        std::vector<uint8_t> image;
        uint8_t chunk[65536];
        for (;;)
        {
            const ssize_t n = BMC_EINTR_RETRY(::read(fd.get(), chunk, sizeof chunk));
            if (n == 0)
                return image;
            if (n < 0)
                return std::nullopt;
            image.insert(image.end(), chunk, chunk + n);
        }
    }
    catch (const std::exception&) // no memory for it
    {
        return std::nullopt;
    }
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
    ImageError imageError{};
    const auto image = readImage(options.image, imageError);
    if (!image)
    {
        if (imageError == ImageError::NotAFile)
            std::printf("open %s error,please check file path\n", options.image.c_str());
        else
            say("write_conf_page failed\n");
        say("upload cpld failed\n");
        return -1;
    }
    if (image->size() < pelnor::kPageSize)
    {
        std::printf("image %s holds no complete 16-byte page\n", options.image.c_str());
        say("upload cpld failed\n");
        return -1;
    }
    const std::string node = "/dev/" + options.bus;
    const bmc::Fd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
    {
        std::printf("Failed to open I2C bus %s,please check i2c bus!\n", node.c_str());
        return -1;
    }
    // One run per device: a second one would interleave its commands.
    if (BMC_EINTR_RETRY(::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0)
    {
        std::printf("i2c device %s is busy\n", node.c_str());
        say("upload cpld failed\n");
        return -1;
    }
    if (::ioctl(fd.get(), I2C_SLAVE, address) < 0)
    {
        std::printf("Failed to set I2C address 0x%x,please check slave addr!\n", address);
        return -1;
    }
    return pelnor::program(pelnor::CfgInterface(fd.get(), static_cast<uint16_t>(address)), *image);
}

} // namespace

int main(int argc, char** argv)
{
    bmc::openStandardFds();
    // Each line reaches a log file or pipe as it is printed, and a reader
    // that has gone costs the rest of the log, not the upload.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::signal(SIGPIPE, SIG_IGN);
    // The settle times are minimums: wake as soon after them as the kernel can.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int status = 0;
    const auto options = pelnor::parseOptions(argc, argv, status);
    const int result = options ? run(*options) : status;
    std::fflush(stdout);
    return result;
}
