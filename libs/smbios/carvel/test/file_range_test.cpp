#include "file_range.hpp"

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(ReadFileRange, OffsetAndSizeClampedToTheFile)
{
    sim::TempDir dir("carvel");
    std::string path = dir.path() + "/bioscfg";
    const Bytes stored = {'0', 0x00, '\r', '\n', 0xff, '5', '6', '7', '8', '9'};
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), stored.size());

    struct Case
    {
        uint32_t offset, size;
        Bytes expected;
    } cases[] = {
        {0, 10, stored},
        {0, 0xffffffff, stored},
        {4, 100, {0xff, '5', '6', '7', '8', '9'}},
        {1, 3, {0x00, '\r', '\n'}},
        {9, 0xffffffff, {'9'}},
        {10, 1, {}},
        {20, 5, {}},
        {3, 0, {}},
        {0xfffffff0, 0xffffffff, {}}, // offset + size beyond 32 bits
        {0xffffffff, 0xffffffff, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carvel::readFileRange(path.c_str(), c.offset, c.size), c.expected)
            << "offset " << c.offset << " size " << c.size;
}

TEST(ReadFileRange, NothingWhenTheFileCannotBeRead)
{
    sim::TempDir dir("carvel");
    EXPECT_EQ(carvel::readFileRange((dir.path() + "/missing").c_str(), 0, 100), Bytes{});
    EXPECT_EQ(carvel::readFileRange(dir.path().c_str(), 0, 100), Bytes{}); // a directory
}

} // namespace
