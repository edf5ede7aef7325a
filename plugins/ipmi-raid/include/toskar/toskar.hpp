#pragma once

// libtoskar: the RAID and SAS-IT IPMI OEM command (0x7F under the enterprise
// number), its component-manager client and request functions. C++ linkage.

#include <cstddef>
#include <pthread.h>

#include <bmc/export.h>
#include "records.hpp"

// Request lengths of parameters 1 to 42 and 128 to 143; 255: the handler
// checks the length itself.
BMC_EXPORT extern int g_raidinfoparamlength[42];
BMC_EXPORT extern int g_sasitparamlength[16];

// Held for the whole of each component-manager exchange.
BMC_EXPORT extern pthread_mutex_t Comp_Mutex;

// Load-time registration with the IPMI daemon's OEM router.
BMC_EXPORT void setupRaidGlobalHandler();
BMC_EXPORT unsigned char handleRaidCommand(unsigned char command, const unsigned char* request,
                                           unsigned char* response, size_t* length);
BMC_EXPORT int ProcessRAIDInfo(const unsigned char* request, unsigned char* response,
                               unsigned* length);

// One exchange: 0, -1 (write, open of the answer pipe or not a FIFO, wait,
// read or command mismatch), -2 (request pipe missing, not read or not a
// FIFO), -3 (no answer in time; the next exchange first waits up to 2 s for
// it and discards it).
BMC_EXPORT int send_compmngr_command(CompMngrReq_T* req, CompMngrRes_T* res, int timeoutSeconds);
BMC_EXPORT int Send_Command(unsigned char type, unsigned short command, unsigned char subCode,
                            unsigned value, unsigned short value16, char* extra,
                            unsigned short extraLength);

// RAID controllers; type 0 asks component type 9, type 1 type 12.
BMC_EXPORT int GetRAIDCountInfo(unsigned char type, unsigned char* count, unsigned char* ids);
BMC_EXPORT int GetRAIDControllerInfo(unsigned char type, unsigned ctrl, RAIDInfo_T* info);
BMC_EXPORT int GetPhysicalDevCount(unsigned char type, unsigned ctrl, unsigned char* count,
                                   unsigned char* ids);
BMC_EXPORT int GetPhysicalDevInfo(unsigned char type, unsigned ctrl, unsigned short drive,
                                  PhyDevInfo_T* info);
BMC_EXPORT int GetLogicalDevCount(unsigned char type, unsigned ctrl, unsigned char* count,
                                  unsigned char* ids);
BMC_EXPORT int GetLogicalDevInfo(unsigned char type, unsigned ctrl, unsigned short ld,
                                 LogicalDevInfo_T* info);
BMC_EXPORT int GetCtrlBBUInfo(unsigned char type, unsigned ctrl, BBUInfo_T* info);
BMC_EXPORT int GetRLStripSizeInfo(unsigned char type, unsigned ctrl, RL_Strip_Info_T* info);
BMC_EXPORT int GetRAIDLevelPDCountInfo(unsigned char type, unsigned ctrl, unsigned char* out);
BMC_EXPORT int ManageControllorProperties(unsigned char type, SetControlerProps_T* req,
                                          GetControllerProps_T* res);
BMC_EXPORT int ManagePatrolProperties(PatrolReadPropertiesReq_T* req,
                                      PatrolReadPropertiesRes_T* res);
BMC_EXPORT int LocateDevice(LocateDevice_T* req);
BMC_EXPORT int SetPdState(SetPDState_T* req);
BMC_EXPORT int GetLDProgress(LDProgressReq_T* req, LDProgressRes_T* res);
BMC_EXPORT int GetCtrlHealth(unsigned char type, unsigned ctrl, CtrlHealth_T* health);
BMC_EXPORT int ClearForeignDev(unsigned ctrl);
BMC_EXPORT int ManageRAIDPersonality(unsigned char type, SetCtrlPersonality_T* req,
                                     CtrlPersonality_T* res);
BMC_EXPORT int manageLDProperties(LDpropertiesReq_T* req, LDpropertiesRes_T* res);
BMC_EXPORT int GetDedicatedHotspareInfo(unsigned ctrl, unsigned short drive,
                                        DedicatedHotspare_T* info);
BMC_EXPORT int GetArrayCount(unsigned ctrl, unsigned char* count, unsigned char* ids);
BMC_EXPORT int GetArrayInfo(unsigned ctrl, unsigned short array, ArrayInfo_T* info);
BMC_EXPORT int ManageControllerArray(SetControllerArray_T* req);
BMC_EXPORT int ManageControllerSpareDrive(SetControllerSpare_T* req);
BMC_EXPORT int GetSESEnclosureList(unsigned ctrl, unsigned char* count, unsigned char* ids);
BMC_EXPORT int GetSESEnclosureStatus(unsigned ctrl, unsigned short enclosure, unsigned char* out);

// SAS-IT host-bus adapters (component type 9).
BMC_EXPORT int GetSASITCountInfo(unsigned char* count, unsigned char* ids);
BMC_EXPORT int GetSASITControllerInfo(unsigned ctrl, HBAInfo_T* info);
BMC_EXPORT int GetSASITPhyDevCount(unsigned ctrl, unsigned char* count, unsigned char* ids);
BMC_EXPORT int GetSASITPhyDevInfo(unsigned ctrl, unsigned short dev, HBAPhyDevInfo_T* info);
BMC_EXPORT int GetSASITTopologyInfo(unsigned ctrl, Topology_T* topology);
BMC_EXPORT int GetSASITEnclosureInfo(unsigned ctrl, EnclosureInfo_T* info);
BMC_EXPORT int GetSASITEnclosureStatus(unsigned ctrl, unsigned short enclosure, unsigned char* out,
                                       unsigned short* outLength);
BMC_EXPORT int GetSASITTempSensorInfo(unsigned ctrl, unsigned short sensor, unsigned char index,
                                      TempSensorInfo_T* info);
BMC_EXPORT int SetSASITPSInfo(PSConfig_T config);
BMC_EXPORT int SetSASITTempSensorInfo(SetTempSenConfig_T config);
BMC_EXPORT int SetSASITCoolingInfo(CoolingConfig_T config);
BMC_EXPORT int SetSASITAlarmInfo(AlarmConfig_T config);

// Repository information and clearing through the component manager.
BMC_EXPORT int GetSASITRepositoryInfo(RAIDRepos_T* info);
BMC_EXPORT int ClearSASITEventLog(unsigned char flag);
BMC_EXPORT int GetRAIDRepositoryInfo(unsigned char type, RAIDRepos_T* info);
BMC_EXPORT int ClearRAIDEventLog(unsigned char type);
