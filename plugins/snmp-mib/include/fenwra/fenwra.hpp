#pragma once

// The module's exported entry points, scalar groups and tables.

#include "agent.hpp"

#include <bmc/export.h>

#define FENWRA_HANDLER(name)                                                                       \
    int name(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,                  \
             netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)

extern "C" {

void init_fenwra(void);
void init_calvex_scalar(void);
void init_calvex_iterate(void);

void initBMCHandler(void);
void initBiosHandler(void);
void initProductHandler(void);
void initChassisHandler(void);
void initBoardHandler(void);
void initSystemHandler(void);
void initTimeHandler(void);
void initPowerHandler(void);

// One entry per scalar of the group in OID order: ASN.1 type (2 INTEGER,
// 4 OCTET STRING) and handler registration mode (1 read-only, 3 read-write).
BMC_EXPORT extern const int bmcPropType[5];
BMC_EXPORT extern const int bmcPriv[5];
BMC_EXPORT extern const int productPropType[6];
BMC_EXPORT extern const int productPriv[6];
BMC_EXPORT extern const int systemPropType[7];
BMC_EXPORT extern const int systemPriv[7];
BMC_EXPORT extern const int boardPropType[5];
BMC_EXPORT extern const int boardPriv[5];
BMC_EXPORT extern const int timePropType[4];
BMC_EXPORT extern const int timePriv[4];
BMC_EXPORT extern const int powerPropType[3];
BMC_EXPORT extern const int powerPriv[3];
BMC_EXPORT extern const char* const biosHandlerName[11];

} // extern "C"
