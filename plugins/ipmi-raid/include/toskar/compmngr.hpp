#pragma once

// The component-manager exchange and the request and answer helpers that
// every request function builds on.

#include <cstdint>
#include <cstring>

#include "codes.hpp"
#include "records.hpp"

namespace toskar
{

// Component type of a RAID request from its type argument.
constexpr uint8_t raidCompType(unsigned char type)
{
    return type == 0 ? compTypeRaid : compTypeArray;
}
constexpr uint8_t sasitCompType = compTypeRaid;
constexpr int exchangeTimeout = 30;

struct Pipes
{
    const char* request;
    const char* answer;
};
extern const Pipes productionPipes;

// One exchange over the given pipes under Comp_Mutex (send_compmngr_command
// on the production pipes).
int exchange(const Pipes& pipes, CompMngrReq_T* req, CompMngrRes_T* res, int timeoutSeconds);

// A request record built field by field; bytes that do not fit in the data
// are not written and make fits() false.
class Request
{
  public:
    Request(uint16_t command, uint8_t compType)
    {
        std::memset(&req_, 0, sizeof req_);
        req_.command = command;
        req_.compType = compType;
    }
    Request& bytes(const void* p, size_t n)
    {
        if (n > compMngrDataSize - length_)
        {
            fits_ = false;
            return *this;
        }
        if (n != 0)
            std::memcpy(req_.data + length_, p, n);
        length_ += static_cast<unsigned>(n);
        req_.dataLength = static_cast<uint16_t>(length_);
        return *this;
    }
    Request& u8(uint8_t v) { return bytes(&v, 1); }
    Request& u16(uint16_t v) { return bytes(&v, 2); }
    Request& u32(uint32_t v) { return bytes(&v, 4); }
    // Sets the data length field on its own (it may count more than was
    // written when the caller wants that).
    void dataLength(uint16_t n) { req_.dataLength = n; }

    bool fits() const { return fits_; }
    CompMngrReq_T* record() { return &req_; }

  private:
    CompMngrReq_T req_;
    unsigned length_ = 0;
    bool fits_ = true;
};

// An answer; reads never go past the record's data bytes.
class Reply
{
  public:
    Reply() { std::memset(&res_, 0, sizeof res_); }

    // The exchange's result (send_compmngr_command, 30 s).
    int exchange(Request& req, const Pipes& pipes = productionPipes);

    int status() const { return res_.status; }
    // Data bytes the answer claims, at most the record's.
    unsigned length() const
    {
        return res_.dataLength < compMngrDataSize ? res_.dataLength : compMngrDataSize;
    }
    unsigned claimedLength() const { return res_.dataLength; }
    uint8_t u8(unsigned offset) const { return offset < compMngrDataSize ? res_.data[offset] : 0; }
    // Copies n data bytes from offset, fewer when the record ends first;
    // returns the bytes copied.
    unsigned copy(unsigned offset, void* out, unsigned n) const
    {
        if (offset >= compMngrDataSize)
            return 0;
        if (n > compMngrDataSize - offset)
            n = compMngrDataSize - offset;
        if (n != 0)
            std::memcpy(out, res_.data + offset, n);
        return n;
    }
    CompMngrRes_T* record() { return &res_; }

  private:
    CompMngrRes_T res_;
};

// What a request function returns when the exchange fails; the byte-wide
// kinds also cut a non-zero status to its low 8 bits.
enum class OnFailure
{
    minusOne,
    byte255,
    exchangeResult,
    exchangeLow8
};

// One request function's exchange: the transport failure value, the
// answer's status when it is not 0, or 0 after fill(reply).
template <typename Fill>
int ask(Request& req, OnFailure failure, Fill fill)
{
    const bool byteWide = failure == OnFailure::byte255 || failure == OnFailure::exchangeLow8;
    Reply reply;
    if (int rc = reply.exchange(req); rc != 0)
    {
        switch (failure)
        {
            case OnFailure::minusOne: return -1;
            case OnFailure::byte255: return 255;
            case OnFailure::exchangeResult: return rc;
            case OnFailure::exchangeLow8: return rc & 0xFF;
        }
    }
    if (reply.status() != 0)
        return byteWide ? reply.status() & 0xFF : reply.status();
    fill(reply);
    return 0;
}

inline int ask(Request& req, OnFailure failure)
{
    return ask(req, failure, [](const Reply&) {});
}

// A count and count ids of idSize bytes from answer data offset at; the
// ids never reach past the answer record.
inline void copyCountAndIds(const Reply& reply, unsigned at, unsigned idSize, unsigned char* count,
                            unsigned char* ids)
{
    *count = reply.u8(at);
    reply.copy(at + 1, ids, *count * idSize);
}

// The request Send_Command sends; false when it does not fit the record.
bool buildSendCommand(Request& req, unsigned short command, unsigned char subCode, unsigned value,
                      unsigned short value16, const char* extra, unsigned short extraLength);

} // namespace toskar
