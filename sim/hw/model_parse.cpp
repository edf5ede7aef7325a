/*
 * Shared checks for the device builders. Each one turns a JSON value into a number, byte, address
 * or byte string. On anything it cannot accept, it throws through bad with the offending value
 * dumped into the message. The builders call these while filling a RegisterFile and then push the
 * file onto the bus.
 */
#include "model_parse.hpp"

#include <algorithm>
#include <stdexcept>

#include "model_value.hpp"

namespace sim::i2c::parse
{

using nlohmann::json;

[[noreturn]] void bad(const std::string& what)
{
    throw std::runtime_error("i2c model: " + what);
}

long number(const json& v, const char* what)
{
    if (auto n = sim::model::number(v))
        return *n;
    bad(std::string("bad number for ") + what + ": " + v.dump());
}

// A missing key gives fallback. A key that is present but does not parse throws, and that includes
// null.
long numberOr(const json& obj, const char* key, long fallback)
{
    auto it = obj.find(key);
    return it == obj.end() ? fallback : number(*it, key);
}

// -128 to 255 is accepted so that a signed value can be written; the cast wraps it, so -1 gives
// 0xff.
uint8_t byteOf(const json& v, const char* what)
{
    long n = number(v, what);
    if (n < -128 || n > 255)
        bad(std::string(what) + " out of byte range: " + v.dump());
    return static_cast<uint8_t>(n);
}

int address(const json& v)
{
    long a = number(v, "address");
    if (a < 0 || a > 0x7f)
        bad("address out of 7-bit range: " + v.dump());
    return static_cast<int>(a);
}

// A width of zero keeps the input length. Otherwise shorter input is padded with fill: "AB" with
// width 4 and fill ' ' gives 41 42 20 20.
std::vector<uint8_t> bytesOf(const json& v, const char* what, std::size_t width, uint8_t fill)
{
    std::vector<uint8_t> out;
    if (v.is_string())
    {
        for (char c : v.get<std::string>())
            out.push_back(static_cast<uint8_t>(c));
    }
    else if (v.is_array())
    {
        for (const auto& b : v)
            out.push_back(byteOf(b, what));
    }
    else
    {
        bad(std::string(what) + " must be a text or an array of bytes");
    }
    if (width)
    {
        if (out.size() > width)
            bad(std::string(what) + " longer than " + std::to_string(width) + " bytes");
        out.resize(width, fill);
    }
    return out;
}

// On a 256-byte file, offset 250 with 8 bytes reaches 258 and throws.
void put(RegisterFile& dev, std::size_t offset, const std::vector<uint8_t>& data)
{
    if (offset + data.size() > dev.bytes.size())
        bad("data beyond the register file at address " + std::to_string(dev.address));
    std::copy(data.begin(), data.end(), dev.bytes.begin() + static_cast<long>(offset));
}

// Every byte starts at zero; the caller checks size.
RegisterFile registerFile(int addr, std::size_t size, int pointerWidth)
{
    RegisterFile dev;
    dev.address = addr;
    dev.pointerWidth = pointerWidth;
    dev.bytes.assign(size, 0);
    return dev;
}

} // namespace sim::i2c::parse
