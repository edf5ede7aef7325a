#pragma once

// What the parameter handlers share: the request data, the answer, and the
// mapping of request-function results to status bytes.

#include <cstdint>
#include <cstring>

namespace toskar
{

namespace status
{
constexpr uint8_t success = 0x00;
constexpr uint8_t notSupported = 0x80;
constexpr uint8_t repositoryEmpty = 0x81;
constexpr uint8_t beyondStored = 0x82;
constexpr uint8_t lengthInvalid = 0xC7;
constexpr uint8_t outOfRange = 0xCC;
constexpr uint8_t failure = 0xFF;
} // namespace status

// The answer's status byte for a request function's result.
uint8_t statusByte(int result);

// Parameter data: request bytes from 3 on.
class Data
{
  public:
    Data(const uint8_t* p, unsigned n) : p_(p), n_(n) {}
    unsigned size() const { return n_; }
    const uint8_t* at(unsigned k) const { return p_ + k; }
    uint8_t u8(unsigned k) const { return p_[k]; }
    uint16_t u16(unsigned k) const { return read<uint16_t>(k); }
    uint32_t u32(unsigned k) const { return read<uint32_t>(k); }
    // A record of the request's bytes from 0, zero where the data end.
    template <typename Record>
    Record record() const
    {
        Record r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(&r, p_, n_ < sizeof r ? n_ : sizeof r);
        return r;
    }

  private:
    template <typename T>
    T read(unsigned k) const
    {
        T v;
        std::memcpy(&v, p_ + k, sizeof v);
        return v;
    }
    const uint8_t* p_;
    unsigned n_;
};

// The answer: status byte 0, data from 1; length 1 unless a handler sets it.
class Out
{
  public:
    Out(uint8_t* p, unsigned* length) : p_(p), length_(length) {}
    uint8_t* at(unsigned k) { return p_ + k; }
    void status(uint8_t s)
    {
        p_[0] = s;
        *length_ = 1;
    }
    // False (and the mapped status answered) when result is not 0.
    bool ok(int result)
    {
        if (result == 0)
            return true;
        status(statusByte(result));
        return false;
    }
    void length(unsigned n) { *length_ = n; }
    void put(unsigned k, const void* v, unsigned n) { std::memcpy(p_ + k, v, n); }
    void u32(unsigned k, uint32_t v) { put(k, &v, 4); }

  private:
    uint8_t* p_;
    unsigned* length_;
};

using Handler = void (*)(const Data&, Out&);

// Handlers by parameter; null where the dispatcher answers itself.
Handler raidHandler(uint8_t param);
Handler sasitHandler(uint8_t param);
Handler repositoryHandler(uint8_t param);

} // namespace toskar
