#pragma once
// libmorsk: SW64 platform power and CPLD registers behind the device at
// address 0x64 of an I2C bus.

#include <stdint.h>

// Installed without common/export.h, so its mark is spelled out here.
#ifndef BMC_EXPORT
#define BMC_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

BMC_EXPORT int Set_Sw64_Power_State(int bus, uint8_t state);
BMC_EXPORT int Set_Sw64_Cpld_State(int bus, uint8_t reg, uint8_t value);
BMC_EXPORT int Get_Sw64_Cpld_State(int bus, uint8_t reg, uint8_t* result);

#ifdef __cplusplus
}
#endif
