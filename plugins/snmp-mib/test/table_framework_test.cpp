// Row lists from a stand-in getter: numbering, linking, release; the
// iterator callbacks over a list.

#include <fenwra/table_framework.hpp>

#include <vantic.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" {
// The module's table head and iterator callbacks are reached directly through C linkage, so the
// test can point the head at rows of its own.
extern PcieInfoEntry* serverPcieInfo_head;
netsnmp_variable_list* serverPcieInfo_get_first_data_point(void**, void**, netsnmp_variable_list*,
                                                           netsnmp_iterator_info*);
netsnmp_variable_list* serverPcieInfo_get_next_data_point(void**, void**, netsnmp_variable_list*,
                                                          netsnmp_iterator_info*);
}

namespace
{

using fenwra::freeRows;
using fenwra::loadRows;

// These globals steer standInGetter and count row releases; each test sets the ones it uses before
// loading.
int standInRows = 0;
int standInResult = 0;
int rowFrees = 0;

// As a libvantic getter: one calloc'd array, malloc'd texts.
int standInGetter(PcieInfoEntry** rows, int* count)
{
    if (standInResult != 0)
        return standInResult;
    *rows = static_cast<PcieInfoEntry*>(
        std::calloc(standInRows ? standInRows : 1, sizeof(PcieInfoEntry)));
    for (int i = 0; i < standInRows; ++i)
    {
        (*rows)[i].prettyName = strdup(("slot " + std::to_string(i)).c_str());
        (*rows)[i].present = 10 + i;
    }
    *count += standInRows;
    return 0;
}

// Counts each call and frees only the row's text; the array itself is left to freeRows.
void standInRowFree(PcieInfoEntry* row)
{
    ++rowFrees;
    std::free(row->prettyName);
    row->prettyName = nullptr;
}

TEST(TableLoad, RowsNumberedValidAndLinkedInGetterOrder)
{
    standInRows = 3;
    standInResult = 0;
    PcieInfoEntry* head = nullptr;
    ASSERT_EQ(loadRows<PcieInfoEntry>(head, standInGetter), 0);
    ASSERT_NE(head, nullptr);
    PcieInfoEntry* row = head;
    for (int i = 0; i < 3; ++i, row = row->next)
    {
        // Rows stay in the getter's array and are linked in array order. Row i is head + i, with
        // index i + 1 and valid set to 1.
        ASSERT_EQ(row, head + i);
        EXPECT_EQ(row->index, i + 1);
        EXPECT_EQ(row->valid, 1);
        EXPECT_EQ(row->present, 10 + i);
        EXPECT_STREQ(row->prettyName, ("slot " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(row, nullptr);

    rowFrees = 0;
    freeRows<PcieInfoEntry>(head, standInRowFree);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(rowFrees, 3);
    // Once freeRows has set head to null, a second call frees nothing and the count stays at 3.
    freeRows<PcieInfoEntry>(head, standInRowFree);
    EXPECT_EQ(rowFrees, 3);
}

TEST(TableLoad, NoRowsReleasesTheArray)
{
    standInRows = 0;
    standInResult = 0;
    PcieInfoEntry* head = nullptr;
    // Repeated three times, so an empty load leaves head null every time.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(loadRows<PcieInfoEntry>(head, standInGetter), 0);
        EXPECT_EQ(head, nullptr);
    }
}

TEST(TableLoad, AFailingGetterFailsTheLoad)
{
    standInRows = 2;
    // Each negative getter result must fail the load with -1 and leave head null, even though two
    // rows are set.
    for (int result : {-1, -2, -4})
    {
        standInResult = result;
        PcieInfoEntry* head = nullptr;
        EXPECT_EQ(loadRows<PcieInfoEntry>(head, standInGetter), -1);
        EXPECT_EQ(head, nullptr);
    }
}

TEST(TableIterator, OffersEachRowWithItsIndex)
{
    // These rows live on the stack and are linked by hand, so only the callbacks are exercised,
    // not loadRows.
    PcieInfoEntry rows[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        rows[i].index = i + 1;
        rows[i].next = i < 2 ? &rows[i + 1] : nullptr;
    }
    netsnmp_variable_list index{};
    void* loop = nullptr;
    void* data = nullptr;
    serverPcieInfo_head = rows;
    netsnmp_variable_list* v = serverPcieInfo_get_first_data_point(&loop, &data, &index, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(v, &index);
        EXPECT_EQ(index.type, ASN_INTEGER);
        EXPECT_EQ(*index.val.integer, i + 1);
        EXPECT_EQ(data, &rows[i]);
        v = serverPcieInfo_get_next_data_point(&loop, &data, &index, nullptr);
    }
    EXPECT_EQ(v, nullptr);
    // Releases any value buffer the callbacks set on index before it goes out of scope.
    snmp_set_var_typed_value(&index, ASN_NULL, nullptr, 0);

    serverPcieInfo_head = nullptr;
    // With an empty head, the first callback offers no row and returns null.
    EXPECT_EQ(serverPcieInfo_get_first_data_point(&loop, &data, &index, nullptr), nullptr);
}

} // namespace
