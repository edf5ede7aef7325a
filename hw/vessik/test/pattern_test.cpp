// Decoding -d texts and filling a buffer with a pattern.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vessik/pattern.hpp>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(VessikPattern, DecodesPairsWithinTheLimit)
{
    struct Case
    {
        std::string text;
        std::size_t max;
        Bytes bytes; // what lands in a buffer of 4 bytes of 0xee
        std::size_t length;
    };
    const Case cases[] = {
        {"0102", 4, {0x01, 0x02, 0xee, 0xee}, 2},
        {"123", 4, {0x12, 0x30, 0xee, 0xee}, 1},
        {"aBcDxz", 4, {0xab, 0xcd, 0x00, 0xee}, 3},
        {"0102030405", 2, {0x01, 0x02, 0xee, 0xee}, 5}, // decoding stops at the limit
        {"", 4, {0xee, 0xee, 0xee, 0xee}, 0},
    };
    for (const Case& c : cases)
    {
        Bytes buf(4, 0xee);
        EXPECT_EQ(vessik::decodePattern(c.text, buf.data(), c.max), c.length) << c.text;
        EXPECT_EQ(buf, c.bytes) << c.text;
    }
}

TEST(VessikPattern, FillRepeatsAndCutsTheLastCopy)
{
    const Bytes pattern{1, 2, 3};
    for (std::size_t size : {1u, 3u, 7u, 4096u, 4097u})
    {
        Bytes buf(size);
        ASSERT_TRUE(vessik::fillWithPattern(buf.data(), size, pattern.data(), pattern.size()));
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(buf[i], pattern[i % 3]) << size << " at " << i;
    }
}

} // namespace
