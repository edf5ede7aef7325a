#include "program.hpp"

#include <cstdio>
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

const uint8_t* pageOf(const std::vector<uint8_t>& image, long k)
{
    return image.data() + static_cast<std::size_t>(k) * kPageSize;
}

bool erase(const CfgInterface& cfg)
{
    if (cfg.erase_flash() != 0)
        return false;
    sleepMicroseconds(kEraseSettleMicroseconds);
    return cfg.wait_cfg_not_busy() == 0;
}

bool writePages(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    for (long k = 0; k < pages; ++k)
    {
        if (cfg.write_conf_page(pageOf(image, k)) != 0)
            return false;
        sleepMicroseconds(kPageSettleMicroseconds);
        if (cfg.wait_cfg_not_busy() != 0)
            return false;
    }
    return true;
}

bool checkPages(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    uint8_t flash[kPageSize];
    for (long k = 0; k < pages; ++k)
        if (!cfg.read_cfg_page(flash) || std::memcmp(flash, pageOf(image, k), kPageSize) != 0)
            return false;
    return true;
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
bool programSteps(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    say("begin erase flash\n");
    if (!erase(cfg))
    {
        say("erase_flash failed\n");
        return false;
    }
    if (cfg.cfg_reset_addr() != 0)
    {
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
    if (!checkPages(cfg, image, pages))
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

int program(const CfgInterface& cfg, const std::vector<uint8_t>& image)
{
    const long pages = static_cast<long>(image.size() / kPageSize);
    say("enter program mode\n");
    if (cfg.enable_cfg_interface() != 0 || cfg.wait_cfg_not_busy() != 0)
    {
        say("enable_cfg_interface failed\n");
        say("upload cpld failed\n");
        return -1;
    }
    if (!programSteps(cfg, image, pages))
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
