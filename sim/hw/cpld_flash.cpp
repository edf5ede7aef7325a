// The CPLD configuration flash: the commands of its configuration
// interface, a page address counter that counts up, programming that only
// clears bits, and a status word with busy, fail and done; its contents
// and state in a file that every process using the model maps.

#include <fcntl.h>
#include <linux/i2c.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include <sim/cpld_flash_state.hpp>
#include "i2c_model.hpp"
#include "model_parse.hpp"
#include "preload_io.hpp"

namespace sim::i2c
{
namespace
{

// Command codes of the configuration interface; every write message starts with one of these
// bytes.
constexpr uint8_t kEnable = 0x74, kErase = 0x0e, kInitAddress = 0x46, kProgram = 0x70, kRead = 0x73,
                  kDone = 0x5e, kDisable = 0x26, kRefresh = 0x79, kStatus = 0x3c, kNoop = 0xff;

// One accepted command: its code, the exact operand bytes that must follow it, how many payload
// bytes come after those, and whether the interface must be enabled first.
struct Command
{
    uint8_t code;
    std::vector<uint8_t> operands;
    std::size_t data; // bytes that follow the operands
    bool needsEnable;
};

const Command* lookup(uint8_t code)
{
    // Only the program command carries a payload, one page; the no-op takes no operands, so it is
    // a one-byte message.
    static const Command table[] = {
        {kEnable, {0x08, 0x00}, 0, false},
        {kErase, {0x0c, 0x00, 0x00}, 0, true},
        {kInitAddress, {0x00, 0x00, 0x00}, 0, true},
        {kProgram, {0x00, 0x00, 0x01}, kFlashPageSize, true},
        {kRead, {0x00, 0x00, 0x01}, 0, true},
        {kDone, {0x00, 0x00, 0x00}, 0, true},
        {kDisable, {0x00, 0x00}, 0, false},
        {kRefresh, {0x00, 0x00}, 0, false},
        {kStatus, {0x00, 0x00, 0x00}, 0, false},
        {kNoop, {}, 0, false},
    };
    // A code absent from the table yields nullptr, which flashMessage counts as a rejected
    // command.
    for (const auto& c : table)
        if (c.code == code)
            return &c;
    return nullptr;
}

std::string hexByte(unsigned b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

// Stages bytes for the next read message; callers pass at most one page, the largest response.
void respond(FlashState& s, const uint8_t* bytes, std::size_t length)
{
    s.pendingLength = static_cast<uint32_t>(length);
    std::memcpy(s.pending, bytes, length);
}

// The monotonic clock keeps the settle-time checks unaffected by wall-clock changes.
uint64_t nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Why a page program arriving at now comes too soon, or empty.
std::string tooSoon(const CpldFlash& flash, uint64_t now)
{
    const FlashState& s = *flash.state;
    auto text = [now](const char* what, uint64_t since) {
        return "command 0x70 ignored: " + std::to_string((now - since) / 1000) + " us after " +
               what;
    };
    // A zero timestamp means the event has not happened. With erase_settle_us 1000, a program 300
    // us after the erase yields "command 0x70 ignored: 300 us after the erase"; the erase check
    // comes first.
    if (s.erasedAt && now - s.erasedAt < flash.eraseSettleNs)
        return text("the erase", s.erasedAt);
    // A settle time of 0 never refuses, since the elapsed time cannot be below zero.
    if (s.programmedAt && now - s.programmedAt < flash.pageSettleNs)
        return text("the page before", s.programmedAt);
    return {};
}

uint32_t statusWord(const FlashState& s)
{
    // Busy is a countdown of status commands, so any non-zero count sets the busy bit.
    return (s.fail ? 0x2000u : 0) | (s.busy ? 0x1000u : 0) | (s.enabled ? 0x0200u : 0) |
           (s.done ? 0x0100u : 0);
}

void run(CpldFlash& flash, const Command& c, const uint8_t* data, std::vector<std::string>& notes)
{
    FlashState& s = *flash.state;
    // Computed before the switch but only dereferenced after the counter has been checked against
    // the page count.
    uint8_t* page = flash.data + std::size_t{s.counter} * kFlashPageSize;
    switch (c.code)
    {
        case kEnable:
            s.enabled = 1;
            s.fail = 0;
            // Enabling clears an earlier failure and starts a busy countdown of busyReads status
            // commands.
            s.busy = flash.busyReads;
            break;
        case kErase:
            // Erase sets every page to 0xff whatever fill byte resetFlash used, and clears done.
            std::memset(flash.data, 0xff, std::size_t{s.pages} * kFlashPageSize);
            s.done = 0;
            ++s.erases;
            s.erasedAt = nowNs();
            // Clearing programmedAt makes the first program after an erase wait only for the erase
            // settle time.
            s.programmedAt = 0;
            s.busy = flash.busyReads;
            break;
        case kInitAddress: s.counter = 0; break;
        case kProgram:
        case kRead:
            // Past the last page the command fails without moving the counter, so later programs
            // and reads stay out of range until the address is reset.
            if (s.counter >= s.pages)
            {
                s.fail = 1;
                notes.push_back("page " + std::to_string(s.counter) + " beyond the flash");
                break;
            }
            if (c.code == kProgram)
            {
                const uint64_t now = nowNs();
                if (std::string why = tooSoon(flash, now); !why.empty())
                {
                    ++s.early;
                    notes.push_back(std::move(why));
                    // A refused program leaves the page, the counter and the busy count unchanged;
                    // the host must send it again.
                    break;
                }
                s.programmedAt = now;
                // Programming only clears bits: a byte holding 0xf0 programmed with 0x3c becomes
                // 0x30.
                for (std::size_t i = 0; i < kFlashPageSize; ++i)
                    page[i] &= data[i];
                ++s.programmed;
                s.busy = flash.busyReads;
            }
            else
            {
                respond(s, page, kFlashPageSize);
                // The bad page corrupts only the response, inverting its first byte (0x5a reads as
                // 0xa5); the stored contents stay intact.
                if (static_cast<long>(s.counter) == flash.badPage)
                    s.pending[0] = static_cast<uint8_t>(~s.pending[0]);
            }
            // The counter advances after each program or read, so consecutive pages need only one
            // address reset.
            ++s.counter;
            break;
        case kDone:
            s.done = 1;
            s.busy = flash.doneBusyReads;
            break;
        case kDisable: s.enabled = 0; break;
        case kRefresh:
            ++s.refreshes;
            // With neverDone set, refresh clears done, so the status stops reporting done after a
            // refresh.
            if (flash.neverDone)
                s.done = 0;
            break;
        case kStatus:
        {
            const uint32_t word = statusWord(s);
            // Sent most significant byte first: fail and busy alone give 00 00 30 00.
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                      static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            respond(s, bytes, sizeof bytes);
            // Each status command, not each read, counts the busy period down.
            if (s.busy)
                --s.busy;
            break;
        }
        // The no-op lands here and changes nothing.
        default: break;
    }
}

// One mapping per state path, with the file's device and inode so that a replaced file is noticed
// and mapped again.
struct FlashMapping
{
    void* addr = nullptr;
    std::size_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

} // namespace

void resetFlash(CpldFlash& flash)
{
    FlashState& s = *flash.state;
    // Zeroing the whole state clears every counter, flag, timestamp and the pending response
    // before the magic and page count are set.
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.magic, kFlashMagic, sizeof s.magic);
    s.pages = flash.pages;
    std::memset(flash.data, flash.fill, std::size_t{flash.pages} * kFlashPageSize);
}

void flashMessage(CpldFlash& flash, const Message& msg, std::vector<std::string>& notes)
{
    FlashState& s = *flash.state;
    if (msg.flags & I2C_M_RD)
    {
        // A read returns the staged response padded with 0xff and then drops it, so a second read
        // without a new command gets only 0xff.
        const std::size_t n = std::min<std::size_t>(msg.len, s.pendingLength);
        std::memcpy(msg.buf, s.pending, n);
        std::memset(msg.buf + n, 0xff, msg.len - n);
        s.pendingLength = 0;
        return;
    }
    if (msg.len == 0)
        return;
    const uint8_t code = msg.buf[0];
    const Command* c = lookup(code);
    // The length must be exact, for the program command 1 + 3 + kFlashPageSize bytes, and every
    // operand byte must match.
    const bool wellFormed = c && msg.len == 1 + c->operands.size() + c->data &&
                            std::equal(c->operands.begin(), c->operands.end(), msg.buf + 1);
    if (!wellFormed)
    {
        ++s.rejected;
        s.fail = 1;
        notes.push_back("command " + hexByte(code) + " of " + std::to_string(msg.len) +
                        " bytes not understood");
        return;
    }
    // While busy, commands other than status are dropped without setting fail; malformed ones are
    // still rejected, since that check comes first.
    if (s.busy && code != kStatus)
    {
        ++s.lost;
        notes.push_back("command " + hexByte(code) + " lost: busy");
        return;
    }
    if (c->needsEnable && !s.enabled)
    {
        ++s.rejected;
        s.fail = 1;
        notes.push_back("command " + hexByte(code) + " refused: interface not enabled");
        return;
    }
    run(flash, *c, msg.buf + 1 + c->operands.size(), notes);
}

bool attachFlash(CpldFlash& flash)
{
    // Mappings outlive the call and are shared by every flash with the same state path in this
    // process.
    static std::map<std::string, FlashMapping> mappings;
    const std::size_t size = kFlashDataOffset + std::size_t{flash.pages} * kFlashPageSize;
    int fd = preload::sysOpen(flash.statePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
    {
        preload::warn("cannot open flash state " + flash.statePath + ": " + std::strerror(errno));
        if (fd >= 0)
            preload::sysClose(fd);
        return false;
    }
    FlashMapping& m = mappings[flash.statePath];
    // A mapping of another size, or of a file that has been replaced, is unmapped and made again.
    if (m.addr && (m.size != size || m.dev != st.st_dev || m.ino != st.st_ino))
    {
        ::munmap(m.addr, m.size);
        m = FlashMapping{};
    }
    // A file of the wrong size, including a newly created empty one, is resized and then reset.
    const bool fresh = static_cast<std::size_t>(st.st_size) != size;
    if (!m.addr)
    {
        if (fresh && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        {
            preload::warn("cannot size flash state " + flash.statePath + ": " +
                          std::strerror(errno));
            preload::sysClose(fd);
            return false;
        }
        void* addr = preload::realMmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (addr == MAP_FAILED)
        {
            preload::warn("cannot map flash state " + flash.statePath + ": " +
                          std::strerror(errno));
            preload::sysClose(fd);
            return false;
        }
        m = FlashMapping{addr, size, st.st_dev, st.st_ino};
    }
    // The mapping stays valid after the descriptor is closed; MAP_SHARED lets every process that
    // maps the file see the same flash.
    preload::sysClose(fd);
    flash.state = static_cast<FlashState*>(m.addr);
    flash.data = static_cast<uint8_t*>(m.addr) + kFlashDataOffset;
    // A file of the right size without the magic, or with another page count, is also reset, so
    // state laid out for a different flash is not reused.
    if (fresh || std::memcmp(flash.state->magic, kFlashMagic, sizeof flash.state->magic) != 0 ||
        flash.state->pages != flash.pages)
        resetFlash(flash);
    return true;
}

// A "cpld-flash" device.
void addCpldFlash(Bus& bus, const nlohmann::json& d, const std::string& backingDir, int busNumber)
{
    CpldFlash flash;
    flash.address = d.contains("address") ? parse::address(d["address"]) : 0x40;
    const long pages = parse::numberOr(d, "pages", 4096);
    if (pages < 1 || pages > (1L << 20))
        parse::bad("cpld-flash pages must be 1..1048576");
    flash.pages = static_cast<uint32_t>(pages);
    // By default bus 3 with address 0x40 uses backingDir/cpld-flash-3-64, since the address is
    // written in decimal.
    flash.statePath =
        d.value("state_file", backingDir + "/cpld-flash-" + std::to_string(busNumber) + "-" +
                                  std::to_string(flash.address));
    flash.fill = parse::byteOf(d.value("fill", nlohmann::json(0)), "fill");
    const long busy = parse::numberOr(d, "busy_reads", 0);
    if (busy < 0)
        parse::bad("busy_reads must not be negative");
    flash.busyReads = static_cast<uint32_t>(busy);
    // The default of -1 matches no page, because the counter is never negative.
    flash.badPage = parse::numberOr(d, "bad_page", -1);
    flash.neverDone = d.value("never_done", false);
    const long doneBusy = parse::numberOr(d, "done_busy_reads", 0);
    const long eraseSettle = parse::numberOr(d, "erase_settle_us", 0);
    const long pageSettle = parse::numberOr(d, "page_settle_us", 0);
    if (doneBusy < 0 || eraseSettle < 0 || pageSettle < 0)
        parse::bad("done_busy_reads and the settle times must not be negative");
    flash.doneBusyReads = static_cast<uint32_t>(doneBusy);
    // Settle times are given in microseconds and kept in nanoseconds to compare with nowNs.
    flash.eraseSettleNs = static_cast<uint64_t>(eraseSettle) * 1000;
    flash.pageSettleNs = static_cast<uint64_t>(pageSettle) * 1000;
    // Only the configuration is set here; state and data are filled in by attachFlash.
    bus.flashes.push_back(std::move(flash));
}

} // namespace sim::i2c
