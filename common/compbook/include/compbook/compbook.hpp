#pragma once

// Component event repository: per component a ring of CompBookEvent_T slots
// in files of 100 records under "/var/compbook/", with one header file.
// One source, two builds (C++ linkage in both):
//   default         18-byte packed header, UpdateCompBookRepositoryInfo
//   COMPBOOK_TOSKAR 20-byte aligned header, each exported function prints
//                   its name first, and the record writer
//                   (Add_CompBook_Event_Record)

#include <cstddef>
#include <cstdint>

#include <bmc/compbook_event.hpp>
#include <bmc/export.h>

#ifdef COMPBOOK_TOSKAR
struct CompRepoInfo_T
{
    uint16_t recordSize; // bytes per slot, 151
    uint32_t maxCount;   // slots in the ring
    uint32_t currentCount;
    uint32_t lastRecordId;
    uint32_t lastSlot;
};
static_assert(sizeof(CompRepoInfo_T) == 20);
static_assert(offsetof(CompRepoInfo_T, maxCount) == 4);
static_assert(offsetof(CompRepoInfo_T, currentCount) == 8);
static_assert(offsetof(CompRepoInfo_T, lastRecordId) == 12);
static_assert(offsetof(CompRepoInfo_T, lastSlot) == 16);
#else
struct __attribute__((packed)) CompRepoInfo_T
{
    uint16_t recordSize; // bytes per slot, 151
    uint32_t maxCount;   // slots in the ring
    uint32_t currentCount;
    uint32_t lastRecordId;
    uint32_t lastSlot;
};
static_assert(sizeof(CompRepoInfo_T) == 18);
static_assert(offsetof(CompRepoInfo_T, maxCount) == 2);
static_assert(offsetof(CompRepoInfo_T, currentCount) == 6);
static_assert(offsetof(CompRepoInfo_T, lastRecordId) == 10);
static_assert(offsetof(CompRepoInfo_T, lastSlot) == 14);
#endif
static_assert(offsetof(CompRepoInfo_T, recordSize) == 0);

BMC_EXPORT int Get_CompBook_ReposInfo(unsigned char comp, CompRepoInfo_T* out);
BMC_EXPORT int Update_CompBook_ReposInfo(unsigned char comp, CompRepoInfo_T header);
BMC_EXPORT int Clear_CompBook_Repos(unsigned char comp);
BMC_EXPORT int Get_CompBook_Event_Record(unsigned char comp, unsigned id, unsigned char* out);
BMC_EXPORT int Get_All_CompBook_Event_Record(unsigned char comp, unsigned start, unsigned* count,
                                             unsigned char* out);
#ifdef COMPBOOK_TOSKAR
BMC_EXPORT int Add_CompBook_Event_Record(unsigned char comp, unsigned char* record);
#else
BMC_EXPORT int UpdateCompBookRepositoryInfo(int comp);
#endif

namespace compbook
{

// Records per record file; a bulk read copies at most this many.
constexpr unsigned recordsPerFile = 100;
constexpr uint16_t defaultRecordSize = compBookEventSize;
constexpr uint32_t defaultMaxCount = 1000;

// The operations without the component lock, on the repository directory
// dir (with its trailing '/'; "/var/compbook/" in production).
int GetCompBook(const char* dir, int comp, CompRepoInfo_T* out);
int UpdateCompBook(const char* dir, int comp, const CompRepoInfo_T& header);
int ClearCompBook(const char* dir, int comp);
int GetAllCompBookEvt(const char* dir, int comp, uint32_t start, uint32_t* count, uint8_t* out);
int GetCompBookEvt(const char* dir, int comp, uint32_t id, uint8_t* out);
#ifdef COMPBOOK_TOSKAR
int AddCompBook(const char* dir, int comp, uint8_t* record);
#else
int UpdateCompBookRepositoryInfo(const char* dir, int comp);
#endif

} // namespace compbook
