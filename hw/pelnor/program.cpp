#include "program.hpp"

#include <cstdio>
#include <cstring>

#include "stop_signals.hpp"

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

// A step's outcome: false after its failure text, or after a stop signal
// (no text then: the step did not fail).
bool passed(bool ok, const char* failure)
{
    if (StopSignals::requested())
        return false;
    if (!ok)
        say(failure);
    return ok;
}

const uint8_t* pageOf(const std::vector<uint8_t>& image, long k)
{
    return image.data() + static_cast<std::size_t>(k) * kPageSize;
}

// Whether a command that changes the flash may go out: checked right
// before each one, after any output before it (a line that waits for a
// stalled reader is where a stop most likely comes).
bool mayChangeFlash()
{
    return !StopSignals::requested();
}

bool erase(const CfgInterface& cfg)
{
    if (!mayChangeFlash() || cfg.erase_flash() != 0)
        return false;
    sleepMicroseconds(kEraseSettleMicroseconds);
    return cfg.wait_cfg_not_busy() == 0;
}

bool writePages(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    for (long k = 0; k < pages && mayChangeFlash(); ++k)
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
    for (long k = 0; k < pages && !StopSignals::requested(); ++k)
        if (!cfg.read_cfg_page(flash) || std::memcmp(flash, pageOf(image, k), kPageSize) != 0)
            return false;
    return true;
}

bool markDone(const CfgInterface& cfg)
{
    if (!mayChangeFlash() || cfg.set_done() != 0)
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

// Steps after programming mode was entered; false after their failure text
// or a stop signal.
bool programSteps(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    if (StopSignals::requested())
        return false;
    say("begin erase flash\n");
    if (!passed(erase(cfg), "erase_flash failed\n") ||
        !passed(cfg.cfg_reset_addr() == 0, "cfg_reset_addr failed\n"))
        return false;
    say("begin write flash\n");
    if (!passed(writePages(cfg, image, pages), "write_conf_page failed\n") ||
        !passed(cfg.cfg_reset_addr() == 0, "cfg_reset_addr again failed\n"))
        return false;
    say("read flash and check\n");
    return passed(checkPages(cfg, image, pages), "read_cfg_page_and_check failed\n") &&
           passed(markDone(cfg), "set_done failed\n") &&
           passed(cfg.disable_cfg_interface() == 0, "disable_cfg_interface failed\n");
}

// From the enable to the disable: the device is in programming mode, and a
// stop signal ends the run by the abort path once the step or page under way
// is done (the device takes no command while busy). false when the run
// failed.
bool programmingMode(const CfgInterface& cfg, const std::vector<uint8_t>& image, long pages)
{
    const StopSignals stop;
    if (cfg.enable_cfg_interface() != 0 || cfg.wait_cfg_not_busy() != 0)
    {
        say("enable_cfg_interface failed\n");
        say("upload cpld failed\n");
        return false;
    }
    if (!programSteps(cfg, image, pages) || StopSignals::requested())
    {
        cfg.disable_cfg_interface();
        cfg.no_operation();
        say("upload cpld failed\n");
        return false;
    }
    return true;
}

} // namespace

int program(const CfgInterface& cfg, const std::vector<uint8_t>& image)
{
    const long pages = static_cast<long>(image.size() / kPageSize);
    say("enter program mode\n");
    if (!programmingMode(cfg, image, pages))
        return -1;
    if (!refreshed(cfg))
    {
        say("upload cpld failed\n");
        return -1;
    }
    say("upload cpld successful\n");
    return 0;
}

} // namespace pelnor
