#pragma once

#include <bmc/export.h>

// Sends one warning event record (the 151 bytes of a CompBookEvent_T) to the
// IPMI SEL logger as IpmiSelAddWarn(text, flag, category). Returns 1 when the
// call returned without error, 0 otherwise. `comp` is not used.
BMC_EXPORT int Add_CompBook_Event_Record(unsigned char comp, unsigned char* record);
