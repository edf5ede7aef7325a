#include <vantic.h>

#include <gtest/gtest.h>

#include <cstddef>

extern "C" size_t vanticCpuRecordSize(void);

// C and C++ see one layout; on the 32-bit target every column is the word
// the plug-in expects.
TEST(TableRecords, WordLayout)
{
    EXPECT_EQ(vanticCpuRecordSize(), sizeof(CpuInfoEntry));
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "word offsets hold on the 32-bit target";
    EXPECT_EQ(offsetof(CpuInfoEntry, present), 15u * 4);
    EXPECT_EQ(offsetof(MemInfoEntry, present), 13u * 4);
    EXPECT_EQ(offsetof(PsuInfoEntry, firmwareVersion), 6u * 4);
    EXPECT_EQ(offsetof(GpuInfoEntry, currentPower), 8u * 4);
    EXPECT_EQ(offsetof(BmcSensorEntry, unit), 13u * 4);
    EXPECT_EQ(offsetof(BmcNetworkInfoEntry, reserved), 8u * 4);
    EXPECT_EQ(offsetof(port_entry, dropRate), 9u * 4);
    EXPECT_EQ(offsetof(RaidControllerEntry, number17), 17u * 4);
    EXPECT_EQ(offsetof(HddInfoEntry, present), 12u * 4);
    EXPECT_EQ(offsetof(raid_hdd_entry, controllerName), 4u * 4);
}

extern "C" int vanticRecordLayoutsHold(char* message, size_t length);

// Every word of every record where the plug-in reads it, for the build's
// pointer width.
TEST(TableRecords, EveryWordOffsetAsCSeesIt)
{
    char message[160] = "";
    EXPECT_TRUE(vanticRecordLayoutsHold(message, sizeof message)) << message;
}
