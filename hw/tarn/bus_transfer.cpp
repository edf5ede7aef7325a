// Transfers by bus number, serialised in the process by RaidI2CMutex.

#include <cstdio>

#include <tarn.h>

pthread_mutex_t RaidI2CMutex = PTHREAD_MUTEX_INITIALIZER;

namespace
{

// Every bus number is reduced to 0..63 before it names a node, e.g. bus 0x43 (67) & 0x3f gives 3
// and so "/dev/i2c-3".
constexpr int kBusMask = 0x3f;

// Chooses the transfer by which lengths are nonzero: read only, write only or write-then-read.
// Both zero returns 0 without touching the bus. Any negative helper result becomes -1 and any
// other becomes 0.
int transferOnBus(const char* path, uint8_t address, const uint8_t* wbuf, uint16_t wlen,
                  uint8_t* rbuf, uint16_t rlen)
{
    if (rlen != 0 && wlen == 0)
    {
        if (!rbuf)
            return -1;
        return i2c_master_read(path, address, rbuf, rlen) < 0 ? -1 : 0;
    }
    if (wlen != 0 && rlen == 0)
    {
        if (!wbuf)
        {
            std::puts("writebuff == NULL");
            return -1;
        }
        if (i2c_master_write(path, address, wbuf, wlen) < 0)
        {
            std::printf("i2c_master_write dev %s fail\n", path);
            return -1;
        }
        return 0;
    }
    if (wlen != 0 && rlen != 0)
    {
        if (!wbuf || !rbuf)
            return -1;
        return i2c_writeread(path, address, wbuf, rbuf, wlen, rlen) < 0 ? -1 : 0;
    }
    return 0;
}

} // namespace

extern "C" int i2cSendRecvMsg(uint8_t, uint8_t bus, uint8_t address, const uint8_t* wbuf,
                              uint16_t wlen, uint8_t* rbuf, uint16_t rlen)
{
    // The mutex is held over the whole transfer, and no path returns early, so it is unlocked on
    // each outcome.
    pthread_mutex_lock(&RaidI2CMutex);
    char path[16];
    // At most "/dev/i2c-63" (11 characters) is formatted, which fits in 16 bytes.
    const int len = std::snprintf(path, sizeof path, "/dev/i2c-%d", bus & kBusMask);
    const int result = len < 0 || static_cast<unsigned>(len) >= sizeof path
                           ? -1
                           : transferOnBus(path, address, wbuf, wlen, rbuf, rlen);
    pthread_mutex_unlock(&RaidI2CMutex);
    return result;
}

extern "C" int i2cInit(void)
{
    return 0;
}

extern "C" int i2cUnInit(void)
{
    return 0;
}
