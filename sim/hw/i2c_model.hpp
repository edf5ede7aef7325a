#pragma once
// Device models of the simulated I2C buses: what a model file describes and
// how one combined transfer is answered. No system calls here but those of
// attachFlash.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim::i2c
{

// The two i2c-dev node names of a bus: "/dev/i2c-N" and "/dev/i2c/N".
enum class NodeForm
{
    Dash,
    Slash
};

// An injected transfer failure or short read. -1 in a selector means "any".
struct Fault
{
    enum class On
    {
        Any,
        Read,
        Write
    };
    int address = -1;
    int command = -1; // register pointer the message starts at
    On on = On::Any;
    int error = 0;           // errno the transfer fails with; 0 for none
    int shortLength = -1;    // bytes a read gets before the bus idles high
    bool incomplete = false; // the request stops before this message
    int times = -1;          // firings left; -1 for always
};

struct FlashState;

// A CPLD configuration flash behind its configuration interface; its
// contents and state live in a file (state points into its mapping).
struct CpldFlash
{
    int address = 0x40;
    uint32_t pages = 4096;
    std::string statePath;
    uint8_t fill = 0;           // contents of a new state file
    uint32_t busyReads = 0;     // status reads showing busy after enable, erase, each page
    long badPage = -1;          // a page that reads back with its first byte inverted
    bool neverDone = false;     // refresh clears done
    uint32_t doneBusyReads = 0; // status reads showing busy after done
    uint64_t eraseSettleNs = 0; // a page program sooner after erase is ignored
    uint64_t pageSettleNs = 0;  // ... or sooner after the page before it
    FlashState* state = nullptr;
    uint8_t* data = nullptr; // pages * 16 bytes
};

// A device that answers like a register file: a write's first byte (or two)
// sets the register pointer, further bytes are stored from there; a read
// returns bytes from the pointer on. The pointer wraps at the end.
struct RegisterFile
{
    int address = 0;
    int pointerWidth = 1;
    std::vector<uint8_t> bytes;
    unsigned pointer = 0;
};

struct Bus
{
    std::map<NodeForm, int> nodes; // present nodes: 0, or the errno of open
    std::vector<RegisterFile> devices;
    std::vector<CpldFlash> flashes;
    std::vector<Fault> faults;
    std::set<int> claimed;          // addresses a kernel driver holds: I2C_SLAVE fails with EBUSY
    bool ready = true;              // false: poll never reports its nodes ready
    std::vector<std::string> notes; // what the last transfer did that a log should show
};

struct BusModel
{
    std::string backingDir;
    std::string logPath;
    std::map<int, Bus> buses;
};

// One message of a combined transfer, as struct i2c_msg carries it.
struct Message
{
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    uint8_t* buf;
};

// Builds a model from a parsed model file; modelDir is the default backing
// directory. Throws std::runtime_error (or a JSON error) on a bad model.
BusModel parseModel(const nlohmann::json& doc, const std::string& modelDir);

// Performs the messages in order as one transaction: 0, or the errno of the
// failure (ENXIO when no device answers at an address). done: the messages
// performed, fewer than count when an "incomplete" fault stopped it.
int transfer(Bus& bus, const Message* msgs, std::size_t count, std::size_t& done);
int transfer(Bus& bus, const Message* msgs, std::size_t count);

// One message to a flash whose state is attached; notes what it refused.
void flashMessage(CpldFlash& flash, const Message& msg, std::vector<std::string>& notes);

// Starts a new state: every page holds fill, interface disabled.
void resetFlash(CpldFlash& flash);

// Maps the flash's state file (it stays mapped for the life of the process,
// so a model read again finds the state where the last transfer left it);
// a file of another size or without a state starts afresh. False after a
// warning.
bool attachFlash(CpldFlash& flash);

} // namespace sim::i2c
