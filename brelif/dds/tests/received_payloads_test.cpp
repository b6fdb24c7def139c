// What the DDS binding makes of payloads that another writer sends, through
// every read path: a payload that cannot be decoded never reaches the
// application (and the drop is logged), the good sample after it arrives
// whole, and the members that a shorter, older form of an appendable type
// does not carry read as their defaults, never as the previous sample's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/brelif.hpp"
#include "mox/cdr/Encoding.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/ByteBuilder.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/testing/RawPayloadWriter.hpp"
#include "mox/testing/TestDomain.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/DdsUriHelper.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::PsFactory;
using tarn::mox::Uri;
using tarn::mox::cdr::Version;
using tarn::mox::cdr::testing::ByteBuilder;
using Bytes = std::vector<uint8_t>;
using Subscriber = tarn::mox::ps::Subscriber<brelif::PsModeSv>;
using Filter = tarn::mox::ps::DataEventFilter<brelif::PsModeSv>;
using Events = std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<brelif::PsModeSv>>>;

const int DOMAIN = tarn::mox::testing::testDomain();
const char* const TYPE_NAME = "generated::dds_::brelif::PsModeSv";

// The values of one PsModeSv sample.
struct Mode {
    double timestamp;
    bool quality;
    std::string display;
    int32_t mode;

    bool operator==(const Mode& o) const
    {
        return timestamp == o.timestamp && quality == o.quality && display == o.display && mode == o.mode;
    }
};

std::ostream& operator<<(std::ostream& out, const Mode& m)
{
    return out << "{ts=" << m.timestamp << " q=" << m.quality << " dv='" << m.display << "' mode=" << m.mode << "}";
}

Mode valuesOf(const brelif::PsModeSv& s)
{
    const auto common = s.getCommon();
    return {common->getTimestamp(), common->getQuality(), common->getDisplay_value(), s.getMode()};
}

// Samples that only make sure that writer and reader have met.
constexpr double HELLO = -1.0;

// ---- payloads, byte by byte, in the host's byte order

// Pads to a multiple of `n`, counted from the end of the encapsulation header.
void align(ByteBuilder& b, std::size_t n)
{
    b.pad((n - (b.bytes.size() - 4) % n) % n);
}

// A DHEADER to be filled by closeDheader; answers where the bytes it counts begin.
std::size_t openDheader(ByteBuilder& b)
{
    align(b, 4);
    b.u32(0);
    return b.bytes.size();
}

void closeDheader(ByteBuilder& b, std::size_t begin)
{
    const auto length = static_cast<uint32_t>(b.bytes.size() - begin);
    std::memcpy(&b.bytes[begin - 4], &length, 4);
}

// PsModeSv as a writer of the whole type encodes it; a `stringLength` other
// than 0 replaces the display value's true length.
Bytes encode(Version version, const Mode& m, uint32_t stringLength = 0)
{
    const bool xcdr2 = version == Version::xcdr2;
    ByteBuilder b(tarn::mox::cdr::host_byte_order);
    b.header(version);
    const std::size_t sample = xcdr2 ? openDheader(b) : 0;
    const std::size_t common = xcdr2 ? openDheader(b) : 0;
    align(b, xcdr2 ? 4 : 8);
    b.f64(m.timestamp);
    b.u8(m.quality ? 1 : 0);
    align(b, 4);
    if (stringLength == 0) {
        b.str(m.display);
    } else {
        b.u32(stringLength);
        b.bytes.insert(b.bytes.end(), m.display.begin(), m.display.end());
        b.u8(0);
    }
    if (xcdr2) closeDheader(b, common);
    align(b, 4);
    b.i32(m.mode);
    if (xcdr2) closeDheader(b, sample);
    return b.bytes;
}

// XCDR2 from a writer of an older form of both structures: PsModeSv ends
// after `common`, and `common` after its timestamp.
Bytes olderForm(double timestamp)
{
    ByteBuilder b(tarn::mox::cdr::host_byte_order);
    b.header(Version::xcdr2);
    const std::size_t sample = openDheader(b);
    const std::size_t common = openDheader(b);
    b.f64(timestamp);
    closeDheader(b, common);
    closeDheader(b, sample);
    return b.bytes;
}

// Cut three characters into the display value.
Bytes cutInsideDisplayValue(Bytes bytes, const std::string& display)
{
    const auto at = std::search(bytes.begin(), bytes.end(), display.begin(), display.end());
    bytes.erase(at + 3, bytes.end());
    return bytes;
}

// Each decodes its timestamp and quality before it fails.
std::vector<Bytes> undecodablePayloads()
{
    const Mode m{1.5, true, "display", 3};
    return {cutInsideDisplayValue(encode(Version::xcdr1, m), m.display),
            cutInsideDisplayValue(encode(Version::xcdr2, m), m.display), encode(Version::xcdr1, m, 0x7fffffff),
            encode(Version::xcdr2, m, 0x7fffffff)};
}

// ---- read paths

// One way of receiving: `start` once, then `pump` takes what has arrived
// (waiting a little) and appends its values.
struct ReadPath {
    const char* name;
    std::function<void(Subscriber&)> start;
    std::function<void(Subscriber&, std::vector<Mode>&)> pump;
};

// What a listener was given, copied during its call.
struct Recorded {
    std::mutex mutex;
    std::vector<Mode> values;

    void add(const brelif::PsModeSv& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(valuesOf(s));
    }
    void moveTo(std::vector<Mode>& into)
    {
        std::lock_guard<std::mutex> lock(mutex);
        into.insert(into.end(), values.begin(), values.end());
        values.clear();
    }
};

void appendEvents(const Events& events, std::vector<Mode>& into)
{
    for (const auto& e : events) into.push_back(valuesOf(*e->getData()));
}

ReadPath eventsPath(const char* name, std::size_t limit, std::chrono::milliseconds timeout)
{
    return {name, [](Subscriber&) {},
            [limit, timeout](Subscriber& s, std::vector<Mode>& into) {
                Events events;
                s.readDataEvents(Filter(), events, limit, timeout);
                appendEvents(events, into);
                if (timeout.count() == 0) std::this_thread::sleep_for(5ms);
            }};
}

std::vector<ReadPath> readPaths()
{
    // Listener paths keep their subscription and recordings here, one set per path.
    auto recorded = std::make_shared<Recorded>();
    auto subscription = std::make_shared<std::unique_ptr<tarn::mox::ps::Subscription>>();
    auto listener = [recorded](Subscriber&, const tarn::mox::ps::DataEvent<brelif::PsModeSv>& e) {
        recorded->add(*e.getData());
    };
    return {
        {"read", [](Subscriber&) {},
         [](Subscriber& s, std::vector<Mode>& into) {
             for (const auto& got : s.read(0)) into.push_back(valuesOf(*got));
             std::this_thread::sleep_for(5ms);
         }},
        {"loanedRead", [](Subscriber&) {},
         [](Subscriber& s, std::vector<Mode>& into) {
             if (auto loan = s.loanedRead()) {
                 into.push_back(valuesOf(loan->getData()));
                 loan->close();
             } else {
                 std::this_thread::sleep_for(5ms);
             }
         }},
        {"poll", [=](Subscriber& s) { *subscription = s.subscribe(Filter(), listener); },
         [=](Subscriber& s, std::vector<Mode>& into) {
             s.poll(0, 20ms);
             recorded->moveTo(into);
         }},
        {"subscribeAsync", [=](Subscriber& s) { *subscription = s.subscribeAsync(Filter(), listener); },
         [=](Subscriber&, std::vector<Mode>& into) {
             std::this_thread::sleep_for(5ms);
             recorded->moveTo(into);
         }},
        eventsPath("readDataEventsCache", 0, 0ms),
        eventsPath("readDataEventsUntilEventCountLimit", 1, 0ms),
        eventsPath("readDataEventsUntilTimeout", 0, 20ms),
        eventsPath("readDataEventsUntilEventCountLimitOrTimeout", 1, 20ms),
    };
}

class ReceivedPayloads : public ::testing::TestWithParam<std::size_t> {
protected:
    ReceivedPayloads()
        : path_(readPaths()[GetParam()]),
          uri_("dds.ps://" + std::to_string(DOMAIN) + "/payloads_" + path_.name + "_" + std::to_string(::getpid())),
          subscriber_(PsFactory<brelif::PsModeSv>::createSubscriber(mox_, uri_)),
          writer_(DOMAIN, tarn::mox::DdsUriHelper::topic(uri_, true), TYPE_NAME)
    {
    }

    // The path's subscription goes before its subscriber.
    void TearDown() override
    {
        path_.start = nullptr;
        path_.pump = nullptr;
    }

    // Hellos until one has arrived: then writer and reader have met, and what
    // the writer sends next arrives in order.
    void meet()
    {
        ASSERT_TRUE(tarn::mox::testing::eventually(
            [&] {
                writer_.write(encode(Version::xcdr2, {HELLO, false, "", 0}));
                return tarn::mox::testing::eventually([&] { return !subscriber_->read(0).empty(); }, 200ms);
            },
            10s));
    }

    // The next `wanted` samples other than hellos, or fewer after 10 s.
    std::vector<Mode> receive(std::size_t wanted)
    {
        std::vector<Mode> got;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
            std::vector<Mode> pumped;
            tarn::mox::testing::within(15s, std::string("receiving through ") + path_.name,
                                       [&] { path_.pump(*subscriber_, pumped); });
            for (const auto& m : pumped) {
                if (m.timestamp != HELLO) got.push_back(m);
            }
        }
        return got;
    }

    pstest::Log4cplusCapture log_{"qar.mox.dds"};
    ReadPath path_;
    Uri uri_;
    std::shared_ptr<tarn::mox::DdsMox> mox_ = std::make_shared<tarn::mox::DdsMox>();
    std::unique_ptr<Subscriber> subscriber_;
    tarn::mox::testing::RawPayloadWriter writer_;
};

TEST_P(ReceivedPayloads, UndecodablePayloadsAreDroppedAndShorterFormsReadDefaults)
{
    meet();
    path_.start(*subscriber_);

    const Mode good{2.5, true, "good", 7};
    for (const auto& bad : undecodablePayloads()) ASSERT_TRUE(writer_.write(bad));
    ASSERT_TRUE(writer_.write(encode(Version::xcdr1, good)));
    EXPECT_EQ(receive(1), std::vector<Mode>{good});
    EXPECT_TRUE(log_.contains(log4cplus::WARN_LOG_LEVEL, "qar.mox.dds.subscriber",
                              "Dropped a sample that could not be decoded. Uri:" + uri_.string()));

    const Mode full{3.5, true, "full", 5};
    ASSERT_TRUE(writer_.write(encode(Version::xcdr2, full)));
    EXPECT_EQ(receive(1), std::vector<Mode>{full});
    ASSERT_TRUE(writer_.write(olderForm(4.5)));
    EXPECT_EQ(receive(1), (std::vector<Mode>{{4.5, false, "", 0}}));
}

INSTANTIATE_TEST_SUITE_P(EveryReadPath, ReceivedPayloads, ::testing::Range<std::size_t>(0, readPaths().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(readPaths()[info.param].name);
                         });

// The latest value, read again and again: while the latest sample cannot be
// decoded the reads give nothing, never its values.
TEST(ReceivedPayloadsMostRecentValue, UndecodablePayloadsAreLeftOutAndShorterFormsReadDefaults)
{
    using tarn::mox::testing::eventually;
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri uri("dds.ps://" + std::to_string(DOMAIN) + "/payloads_mrv_" + std::to_string(::getpid()));
    auto mrv = PsFactory<brelif::PsModeSv>::createMrvSubscriber(mox, uri);
    tarn::mox::testing::RawPayloadWriter writer(DOMAIN, tarn::mox::DdsUriHelper::topic(uri, true), TYPE_NAME);
    auto latest = [&] {
        std::vector<Mode> got;
        for (const auto& s : mrv->readMostRecent(0ms)) got.push_back(valuesOf(*s));
        return got;
    };
    ASSERT_TRUE(eventually(
        [&] {
            writer.write(encode(Version::xcdr2, {HELLO, false, "", 0}));
            return eventually([&] { return !latest().empty(); }, 200ms);
        },
        10s));

    double timestamp = 10;
    for (const auto& bad : undecodablePayloads()) {
        // a good sample first, so that the bad one is seen to replace it
        const Mode good{++timestamp, true, "good", 7};
        ASSERT_TRUE(writer.write(encode(Version::xcdr1, good)));
        ASSERT_TRUE(eventually([&] { return latest() == std::vector<Mode>{good}; }));
        ASSERT_TRUE(writer.write(bad));
        std::vector<Mode> got;
        ASSERT_TRUE(eventually([&] {
            got = latest();
            return got.empty() || got != std::vector<Mode>{good};
        }));
        EXPECT_TRUE(got.empty()) << got[0];
    }

    const Mode full{3.5, true, "full", 5};
    ASSERT_TRUE(writer.write(encode(Version::xcdr2, full)));
    ASSERT_TRUE(eventually([&] { return latest() == std::vector<Mode>{full}; }));
    ASSERT_TRUE(writer.write(olderForm(4.5)));
    std::vector<Mode> got;
    ASSERT_TRUE(eventually([&] { return !(got = latest()).empty() && got[0].timestamp == 4.5; }));
    EXPECT_EQ(got, (std::vector<Mode>{{4.5, false, "", 0}}));
}

}  // namespace
