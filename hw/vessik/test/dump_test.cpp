// The dump of a read, block by block, against the one-printf-per-byte form
// it replaces.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vessik/dump.hpp>

namespace
{

using vessik::kDumpBlockBytes;

// What stdio's buffer received; the stream's text once closed.
class MemoryStream
{
  public:
    // open_memstream updates text_ and size_ only on flush or close, so the text is read through
    // close().
    MemoryStream() : file_(::open_memstream(&text_, &size_)) {}
    ~MemoryStream()
    {
        close();
        std::free(text_);
    }
    // A copy would free text_ twice.
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* file() const { return file_; }
    std::string close()
    {
        // A second call skips fclose and returns the same text; the destructor calls it again
        // before freeing.
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        return std::string(text_, size_);
    }

  private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The reference form puts a newline after every 16th byte and after the last, so a length that is
// a multiple of 16 ends with no empty line.
std::string printfDump(const std::vector<uint8_t>& bytes)
{
    MemoryStream s;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        std::fprintf(s.file(), "%02X ", bytes[i]);
        if (i % 16 == 15 || i + 1 == bytes.size())
            std::fputc('\n', s.file());
    }
    return s.close();
}

TEST(VessikDump, SameTextAsOnePrintfPerByte)
{
    // Every byte value, in no order, over lengths around lines and blocks.
    const std::size_t lengths[] = {1,
                                   15,
                                   16,
                                   17,
                                   256,
                                   kDumpBlockBytes - 1,
                                   kDumpBlockBytes,
                                   kDumpBlockBytes + 1,
                                   kDumpBlockBytes + 16,
                                   3 * kDumpBlockBytes + 7 * 16 + 5};
    for (std::size_t length : lengths)
    {
        std::vector<uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(i * 151 + i / 256 + 7);
        const std::string expected = printfDump(bytes);

        MemoryStream s;
        vessik::writeDump(bytes.data(), length, s.file());
        EXPECT_EQ(s.close(), expected) << length << " bytes";

        std::string text(vessik::dumpSize(length), '\0');
        // formatDump must end exactly at dumpSize(length), so the size is neither short nor
        // padded.
        EXPECT_EQ(vessik::formatDump(bytes.data(), length, text.data()), text.data() + text.size())
            << length << " bytes";
        EXPECT_EQ(text, expected) << length << " bytes";
    }
}

} // namespace
