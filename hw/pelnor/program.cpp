#include "program.hpp"

#include <cstring>

namespace pelnor
{
namespace
{

constexpr long kEraseSettleMicroseconds = 1000000;
constexpr long kPageSettleMicroseconds = 200;
constexpr long kDoneSettleMicroseconds = 10000;
constexpr int kRefreshAttempts = 10;

void say(const char* text)
{
    std::fputs(text, stdout);
}

bool readPage(std::FILE* file, uint8_t* page)
{
    return std::fread(page, 1, kPageSize, file) == kPageSize;
}

bool erase(const CfgInterface& cfg)
{
    if (cfg.erase_flash() != 0)
        return false;
    sleepMicroseconds(kEraseSettleMicroseconds);
    return cfg.wait_cfg_not_busy() == 0;
}

bool writePages(const CfgInterface& cfg, std::FILE* image, long pages)
{
    long written = 0;
    uint8_t page[kPageSize];
    while (written < pages && readPage(image, page))
    {
        if (cfg.write_conf_page(page) != 0)
            break;
        sleepMicroseconds(kPageSettleMicroseconds);
        if (cfg.wait_cfg_not_busy() != 0)
            break;
        ++written;
    }
    std::fclose(image);
    return written == pages;
}

bool checkPages(const CfgInterface& cfg, const std::string& imagePath, long pages)
{
    std::FILE* image = std::fopen(imagePath.c_str(), "rb");
    if (!image)
        return false;
    long checked = 0;
    uint8_t flash[kPageSize];
    uint8_t expected[kPageSize];
    while (checked < pages)
    {
        if (!cfg.read_cfg_page(flash) || !readPage(image, expected))
            break;
        if (std::memcmp(flash, expected, kPageSize) != 0)
            break;
        ++checked;
    }
    std::fclose(image);
    return checked == pages;
}

bool markDone(const CfgInterface& cfg)
{
    if (cfg.set_done() != 0)
        return false;
    sleepMicroseconds(kDoneSettleMicroseconds);
    const int64_t status = cfg.read_cfg_status();
    return status >= 0 && (status & (kStatusFail | kStatusBusy | kStatusDone)) == kStatusDone;
}

bool refreshed(const CfgInterface& cfg)
{
    for (int attempt = 0; attempt < kRefreshAttempts; ++attempt)
    {
        cfg.refresh();
        sleepMicroseconds(kDoneSettleMicroseconds);
        const int64_t status = cfg.read_cfg_status();
        if (status >= 0 && (status & 0x3f00) == kStatusDone)
            return true;
    }
    return false;
}

// Steps after programming mode was entered; false after their failure text.
bool programSteps(const CfgInterface& cfg, std::FILE* image, const std::string& imagePath,
                  long pages)
{
    say("begin erase flash\n");
    if (!erase(cfg))
    {
        std::fclose(image);
        say("erase_flash failed\n");
        return false;
    }
    if (cfg.cfg_reset_addr() != 0)
    {
        std::fclose(image);
        say("cfg_reset_addr failed\n");
        return false;
    }
    say("begin write flash\n");
    if (!writePages(cfg, image, pages))
    {
        say("write_conf_page failed\n");
        return false;
    }
    if (cfg.cfg_reset_addr() != 0)
    {
        say("cfg_reset_addr again failed\n");
        return false;
    }
    say("read flash and check\n");
    if (!checkPages(cfg, imagePath, pages))
    {
        say("read_cfg_page_and_check failed\n");
        return false;
    }
    if (!markDone(cfg))
    {
        say("set_done failed\n");
        return false;
    }
    if (cfg.disable_cfg_interface() != 0)
    {
        say("disable_cfg_interface failed\n");
        return false;
    }
    return true;
}

} // namespace

int program(const CfgInterface& cfg, std::FILE* image, const std::string& imagePath, long pages)
{
    say("enter program mode\n");
    if (cfg.enable_cfg_interface() != 0 || cfg.wait_cfg_not_busy() != 0)
    {
        std::fclose(image);
        say("enable_cfg_interface failed\n");
        say("upload cpld failed\n");
        return -1;
    }
    if (!programSteps(cfg, image, imagePath, pages))
    {
        cfg.disable_cfg_interface();
        cfg.no_operation();
        say("upload cpld failed\n");
        return -1;
    }
    if (!refreshed(cfg))
    {
        say("upload cpld failed\n");
        return -1;
    }
    say("upload cpld successful\n");
    return 0;
}

} // namespace pelnor
