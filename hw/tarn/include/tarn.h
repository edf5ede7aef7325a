#pragma once
// libtarn: I2C master access through the i2c-dev nodes, guarded by the
// bus-suspend file "/var/i2c_suspend" and shared record locks on the nodes.

#include <pthread.h>
#include <stdint.h>

// Installed without common/export.h, so its mark is spelled out here.
#ifndef BMC_EXPORT
#define BMC_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Serialises i2cSendRecvMsg within a process; callers may lock it too.
BMC_EXPORT extern pthread_mutex_t RaidI2CMutex;

// 1 enabled (also without the file), 0 suspended, another byte as read, -1
// when the state cannot be read.
BMC_EXPORT int i2cbus_status(void);

BMC_EXPORT int i2c_master_write(const char* path, int address, const unsigned char* data,
                                int length);
BMC_EXPORT int i2c_master_read(const char* path, int address, unsigned char* buf, int length);
BMC_EXPORT int i2c_writeread(const char* path, int address, const unsigned char* wbuf,
                             unsigned char* rbuf, int wlen, int rlen);
BMC_EXPORT int i2cSendRecvMsg(uint8_t unused, uint8_t bus, uint8_t address, const uint8_t* wbuf,
                              uint16_t wlen, uint8_t* rbuf, uint16_t rlen);

BMC_EXPORT int i2cInit(void);
BMC_EXPORT int i2cUnInit(void);

#ifdef __cplusplus
}
#endif
