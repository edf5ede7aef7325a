// Add_CompBook_Event_Record against a SEL logger hosted on the private bus by
// this test, on a connection and thread of its own.

#include <sorrel/sel_warning.hpp>

#include <bmc/compbook_event.hpp>

#include <dbus/bus.hpp>
#include <dbus/object.hpp>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The name the fake logger requests, and the one the library under test calls.
constexpr const char* selService = "xyz.openbmc_project.Logging.IPMI";

using Warning = std::tuple<std::string, uint8_t, uint8_t>;

// The logger: records every IpmiSelAddWarn, or answers with an error.
class FakeLogger
{
  public:
    // The constructor waits on the promise until the object is published and the name requested,
    // so each test's first call already finds the logger; capturing ready by reference holds
    // because the constructor blocks until set_value.
    FakeLogger()
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            bus_ = dbus::Bus::openSystem();
            object_ = std::make_unique<dbus::Object>(bus_, "/xyz/openbmc_project/Logging/IPMI");
            object_->add("xyz.openbmc_project.Logging.IPMI")
                .method("IpmiSelAddWarn", "syy", "", [this](dbus::Message& call, dbus::Message&) {
                    // Guards received_ and error_, which the bus thread and the test thread both
                    // use.
                    std::lock_guard lock(mutex_);
                    if (error_)
                        throw dbus::Error(*error_, "refused");
                    Warning w;
                    call.read(std::get<0>(w), std::get<1>(w), std::get<2>(w));
                    received_.push_back(w);
                });
            object_->publish(false);
            bus_.requestName(selService);
            ready.set_value();
            // Handles every pending message, then waits; stop_ is only seen after a wait returns,
            // so the destructor's join can last until then.
            while (!stop_)
            {
                while (bus_.process())
                    ;
                bus_.wait(10'000);
            }
            // The object is released on the bus thread, before bus_ goes with the FakeLogger.
            object_.reset();
        });
        started.get();
    }
    ~FakeLogger()
    {
        stop_ = true;
        thread_.join();
    }

    std::vector<Warning> received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void refuseWith(std::optional<std::string> name)
    {
        std::lock_guard lock(mutex_);
        error_ = std::move(name);
    }

  private:
    dbus::Bus bus_;
    std::unique_ptr<dbus::Object> object_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<Warning> received_;
    std::optional<std::string> error_;
};

// A record as producers build it: zeros, length, category, flag, text.
std::vector<unsigned char> record(uint8_t category, uint8_t flag, const std::string& text)
{
    // Offsets: length at 4, category at 12, flag at 22, text from 23; text is cut at 128 bytes,
    // and a shorter text is followed by zeros that end it.
    std::vector<unsigned char> r(compBookEventSize, 0);
    r[4] = compBookEventSize;
    r[12] = category;
    r[22] = flag;
    std::memcpy(r.data() + 23, text.data(), std::min<size_t>(text.size(), 128));
    return r;
}

TEST(SelWarning, SendsTextFlagAndCategoryInOrder)
{
    FakeLogger logger;
    auto r = record(5, 1, "Slot 3 offline");
    r[0] = 7; // id and time stamp are not sent
    r[8] = 9;
    EXPECT_EQ(Add_CompBook_Event_Record(9, r.data()), 1);
    auto r2 = record(7, 0, "x");
    EXPECT_EQ(Add_CompBook_Event_Record(0, r2.data()), 1);
    EXPECT_EQ(Add_CompBook_Event_Record(9, r2.data()), 1);

    auto got = logger.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], Warning("Slot 3 offline", 1, 5));
    EXPECT_EQ(got[1], Warning("x", 0, 7));
    EXPECT_EQ(got[2], got[1]); // comp makes no difference
}

TEST(SelWarning, TextStopsAtNulOrAfter128Bytes)
{
    FakeLogger logger;
    // Exactly 151 bytes, the text field full without a NUL: nothing past
    // the record is read (ASan would see it).
    std::string full(128, 'A');
    // A last byte that differs shows that the 128th byte is sent too.
    full[127] = 'Z';
    auto r = record(5, 1, full);
    // A heap block exactly compBookEventSize long, with nothing after it, unlike the vector from
    // record().
    auto exact = std::make_unique<unsigned char[]>(compBookEventSize);
    std::memcpy(exact.get(), r.data(), compBookEventSize);
    EXPECT_EQ(Add_CompBook_Event_Record(9, exact.get()), 1);

    // Bytes after the embedded NUL are not sent: only "ab" arrives.
    auto withNul = record(5, 0, std::string("ab\0cd", 5));
    EXPECT_EQ(Add_CompBook_Event_Record(9, withNul.data()), 1);
    auto empty = record(5, 0, "");
    EXPECT_EQ(Add_CompBook_Event_Record(9, empty.data()), 1);

    auto got = logger.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::get<0>(got[0]), full);
    EXPECT_EQ(std::get<0>(got[1]), "ab");
    EXPECT_EQ(std::get<0>(got[2]), "");
}

TEST(SelWarning, FailuresGiveZero)
{
    auto r = record(5, 1, "Slot 1 offline");
    // No logger on the bus.
    EXPECT_EQ(Add_CompBook_Event_Record(9, r.data()), 0);

    FakeLogger logger;
    // The refusal makes the bus call throw, which gives 0; refuseWith(std::nullopt) afterwards
    // lets calls through again.
    logger.refuseWith("xyz.openbmc_project.Common.Error.InternalFailure");
    EXPECT_EQ(Add_CompBook_Event_Record(9, r.data()), 0);
    logger.refuseWith(std::nullopt);

    // A null record gives 0 before the bus is touched.
    EXPECT_EQ(Add_CompBook_Event_Record(9, nullptr), 0);

    // The connection survives all of it.
    EXPECT_EQ(Add_CompBook_Event_Record(9, r.data()), 1);
    // Only the last call reached the logger, so exactly one warning is recorded.
    auto got = logger.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Warning("Slot 1 offline", 1, 5));
}

TEST(SelWarning, BytesThatAreNotUtf8GoAsQuestionMarks)
{
    FakeLogger logger;
    struct Case
    {
        std::string text, sent;
    } cases[] = {
        {"CPU temp 80\xb0"
         "C",
         "CPU temp 80?C"}, // Latin-1 degree sign
        {"Slot \xff\xfe offline", "Slot ?? offline"},
        {std::string(127, 'a') + "\xc3", std::string(127, 'a') + "?"}, // cut at 128
        {"\xc3(", "?("},                                               // no continuation
        {"\xc0\xaf \xe0\x80\xaf", "?? ???"},                           // overlong
        {"\xed\xa0\x80", "???"},                                       // UTF-16 surrogate
        {"\xf4\x90\x80\x80 \xf8\x88\x80\x80\x80", "???? ?????"},       // past U+10FFFF
        {"\xef\xbf\xbf \xef\xb7\x90", "??? ???"},                      // noncharacters
        {"80\xc2\xb0"
         "C \xe2\x82\xac \xf0\x9f\x94\xa5",
         "80\xc2\xb0"
         "C \xe2\x82\xac \xf0\x9f\x94\xa5"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        auto r = record(5, 1, c.text);
        EXPECT_EQ(Add_CompBook_Event_Record(9, r.data()), 1);
    }
    auto got = logger.received();
    // Every case must arrive, and in the order sent, for the pairwise comparison below.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], Warning(cases[i].sent, 1, 5));
}

} // namespace
