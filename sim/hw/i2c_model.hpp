#pragma once
// Device models of the simulated I2C buses: what a model file describes and
// how one combined transfer is answered. No system calls here.

#include <cstddef>
#include <cstdint>
#include <map>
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
    int error = 0;        // errno the transfer fails with; 0 for none
    int shortLength = -1; // bytes a read gets before the bus idles high
    int times = -1;       // firings left; -1 for always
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
    std::vector<Fault> faults;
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
// failure (ENXIO when no device answers at an address).
int transfer(Bus& bus, const Message* msgs, std::size_t count);

// Errno from a model value: a number, an errno name ("EACCES") or "nack".
int parseErrno(const nlohmann::json& value);

// "ENXIO" for ENXIO; the number as text when it has no name.
std::string errnoName(int error);

} // namespace sim::i2c
