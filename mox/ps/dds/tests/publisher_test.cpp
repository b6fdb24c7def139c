// The DDS publisher engine over real Fast DDS, in one process.
#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

#include "EngineFixture.hpp"
#include "mox/ps/detail/SaturatingDeadline.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "tarn/mox/ps/qos/Deadline.hpp"

namespace enginetest {
namespace {

using tarn::mox::IllegalStateException;
using tarn::mox::MoxException;

// Starts from the fixture without entities, so that each test decides which ones exist and in what
// order they are made.
class PublisherTest : public EngineTest {};

TEST_F(PublisherTest, PublishedSamplesArriveInOrder)
{
    auto subscriber = makeSubscriber();
    auto publisher = makePublisher();
    for (int i = 0; i < 3; ++i) publisher->publish(*sample(*publisher, i), 0ms);
    std::vector<std::shared_ptr<T>> got;
    // Each read takes the samples it returns, so the rounds are collected until all three are
    // there, in the order of writing.
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber->read(0)) got.push_back(s);
        return got.size() == 3;
    }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]->getAir_temperature(), i);
        EXPECT_EQ(got[i]->getSeeing(), 2 * i);
    }
    EXPECT_TRUE(log_.contains(log4cplus::TRACE_LOG_LEVEL, "qar.mox.dds.publisher",
                              "Publisher for " + uri_.string() + " created"));
}

TEST_F(PublisherTest, UriThatIsNotPubSubIsRefused)
{
    // Same domain and topic as the fixture's URI; only the scheme differs, so the scheme alone
    // must cause the refusal.
    const tarn::mox::Uri other("dds.rr://" + std::to_string(DOMAIN) + "/" + uniqueTopic());
    try {
        Publisher publisher(other, {}, {}, participant_, mox_);
        FAIL() << "no exception";
    } catch (const MoxException& e) {
        EXPECT_EQ(std::string(e.what()), "Uri " + other.string() + " is not DDS PubSub profile");
    }
    // The refusal is logged as well as thrown, with the same text, on the internal logger and not
    // the publisher's.
    EXPECT_TRUE(log_.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.dds.internal",
                              "Uri " + other.string() + " is not DDS PubSub profile"));
}

TEST_F(PublisherTest, NegativeTimeoutIsRefusedBeforeWriting)
{
    auto subscriber = makeSubscriber();
    auto publisher = makePublisher();
    try {
        // The sign is checked before anything is written, so only the second publish below
        // produces a sample.
        publisher->publish(*sample(*publisher, 1), -1ms);
        FAIL() << "no exception";
    } catch (const MoxException& e) {
        EXPECT_EQ(std::string(e.what()), "Negative timeout given to publish Uri:" + uri_.string());
    }
    publisher->publish(*sample(*publisher, 2), 12345ms);
    ASSERT_TRUE(eventually([&] { return subscriber->read(0).size() == 1; }));
}

TEST_F(PublisherTest, UseAfterCloseThrowsEntityClosed)
{
    auto publisher = makePublisher();
    // Made before the close, because a closed publisher refuses to create data entities too.
    auto data = sample(*publisher, 1);
    publisher->close();
    publisher->close();  // a second close does nothing
    // Both publish overloads and createDataEntity have to fail in the same way, so they run
    // through one check as callables.
    for (auto call : std::vector<std::function<void()>>{[&] { publisher->publish(*data, 0ms); },
                                                        [&] { publisher->publish(1.0, *data, 0ms); },
                                                        [&] { publisher->createDataEntity(); }}) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const IllegalStateException& e) {
            EXPECT_EQ(std::string(e.what()), "Entity closed Uri: " + uri_.string());
        }
    }
}

// An entity of another implementation of the model type (another flavour).
class ForeignSiteData : public T {
public:
// Writes one getter and setter pair per field: getters answer 0 and setters discard their
// argument, so the class has no state.
#define MOX_FIELD(Name) \
    double get##Name() const override \
    { \
        return 0; \
    } \
    void set##Name(double) override {}
    MOX_FIELD(Air_temperature)
    MOX_FIELD(Air_temperature_lapse_rate)
    MOX_FIELD(Relative_humidity)
    MOX_FIELD(Ambient_pressure)
    MOX_FIELD(Wind_speed)
    MOX_FIELD(Wind_direction)
    MOX_FIELD(Seeing)
    MOX_FIELD(Moon_pos_alt)
    MOX_FIELD(Moon_pos_az)
    MOX_FIELD(Moon_phase)
    MOX_FIELD(Moon_pos_ra)
    MOX_FIELD(Moon_pos_dec)
    MOX_FIELD(Moon_target_distance)
#undef MOX_FIELD
    std::unique_ptr<T> clone() const override
    {
        // With no state to copy, a new object is as good as a copy.
        return std::make_unique<ForeignSiteData>();
    }
    bool keyEquals(const T&) const override
    {
        return false;
    }
    std::unique_ptr<T> cloneKey() const override
    {
        return std::make_unique<ForeignSiteData>();
    }
    bool hasKey() const override
    {
        return false;
    }
};

TEST_F(PublisherTest, ForeignDataEntityIsRefused)
{
    auto publisher = makePublisher();
    ForeignSiteData foreign;
    const std::string text = "Data type for instance or value is incorrect. Not a DDS supported type";
    try {
        // Publish accepts any implementation of the model type, so this compiles; the mismatch
        // with the DDS type can only be found at run time.
        publisher->publish(foreign, 0ms);
        FAIL() << "no exception";
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_TRUE(log_.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.dds.publisher", text));
}

TEST_F(PublisherTest, SourceTimeTravelsWithTheSample)
{
    auto subscriber = makeSubscriber();
    auto publisher = makePublisher();
    // The later write has the earlier source time, 0.5 against 1234567.25, yet the events are
    // expected in the order of writing. Both fractions are exact in binary, which keeps conversion
    // error out of the comparison.
    publisher->publish(1234567.25, *sample(*publisher, 1), 0ms);
    publisher->publish(0.5, *sample(*publisher, 2), 0ms);
    std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>> events;
    ASSERT_TRUE(eventually([&] {
        subscriber->readDataEvents({}, events, 0, 0ms);
        return events.size() == 2;
    }));
    EXPECT_DOUBLE_EQ(events[0]->getSourceTimestamp(), 1234567.25);
    EXPECT_DOUBLE_EQ(events[1]->getSourceTimestamp(), 0.5);
}

TEST(SourceTime, SecondsAreFlooredAndTheFractionCutTowardZero)
{
    using tarn::mox::ps::detail::ddsTimeFromSeconds;
    struct Case {
        double time;
        std::int32_t seconds;
        std::uint32_t nanos;
    };
    // The nanoseconds are unsigned, so a negative time needs its seconds rounded down: -0.25
    // becomes -1 s plus 750000000 ns. Cutting the seconds toward zero would give 0 and leave a
    // negative fraction.
    for (const Case& c : {Case{1.25, 1, 250000000u}, Case{-0.25, -1, 750000000u}, Case{0.0, 0, 0u},
                          Case{2147483646.5, 2147483646, 500000000u}}) {
        const auto t = ddsTimeFromSeconds(c.time);
        EXPECT_EQ(t.seconds, c.seconds) << c.time;
        // Near 2147483646.5 neighbouring doubles lie about 238 ns apart, so the nanoseconds are
        // compared with a tolerance of 1000.
        EXPECT_NEAR(t.nanosec, c.nanos, 1000) << c.time;
    }
}

TEST_F(PublisherTest, WriteRefusedByDdsIsReported)
{
    // A source time of -0.25 converts to -1 s and 750000000 ns, which fits DDS time, so the
    // publisher's own range check lets it through and the refusal comes from the write, whose
    // return code ends up in the message.
    auto publisher = makePublisher();
    // DDS refuses source times before the epoch.
    const std::string text = "Writer failed to write for dds publisher Uri:" + uri_.string() + " code:3";
    try {
        publisher->publish(-0.25, *sample(*publisher, 1), 0ms);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_TRUE(log_.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.dds.publisher", "errMsg:" + text));
}

TEST_F(PublisherTest, SourceTimeOutsideDdsTimeIsRefused)
{
    auto publisher = makePublisher();
    auto data = sample(*publisher, 1);
    // NaN and the infinities have no whole second; 4294967296 and -2147483649 do not fit a signed
    // 32-bit count. 2147483647.5 rounds down to 2147483647, which does fit, but DDS keeps that
    // second for its infinite time.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       4294967296.0, 2147483647.5, -2147483649.0}) {
        EXPECT_THROW(publisher->publish(bad, *data, 0ms), MoxException) << bad;
    }
    // 2147483646 is the last whole second accepted, here with a fraction on top.
    EXPECT_NO_THROW(publisher->publish(2147483646.5, *data, 0ms));
}

TEST_F(PublisherTest, PublisherItselfMakesNoInstancePublisher)
{
    auto publisher = makePublisher();
    try {
        // The engine class only answers with an exception here; instance publishers are made
        // through the delegator, as the next test does.
        publisher->createInstancePublisher(*sample(*publisher, 1));
        FAIL() << "no exception";
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(std::string(e.what()), "Not implemented");
    }
}

TEST_F(PublisherTest, KeylessTopicRegistersNoInstance)
{
    auto publisher = makePublisher();
    // The delegator wraps an existing publisher and shares it, so closing that publisher below
    // also affects the delegator.
    tarn::mox::ps::DdsPublisherDelegator<T, ST> delegator(publisher, {});
    try {
        // SiteData has no key, so there is no instance to register and the request fails.
        delegator.createInstancePublisher(*sample(delegator, 1));
        FAIL() << "no exception";
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(std::string(e.what()), "Key instance not created");
    }
    // Nothing was left listed: closing the publisher reaches no instance publisher.
    EXPECT_NO_THROW(publisher->close());
    try {
        // The sample comes from a fresh publisher, because createDataEntity on the closed one
        // would throw the same text and hide whether createInstancePublisher checks for itself.
        delegator.createInstancePublisher(*sample(*makePublisher(), 1));
        FAIL() << "no exception";
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(std::string(e.what()), "Entity closed Uri: " + uri_.string());
    }
}

TEST_F(PublisherTest, TwoPublishersShareOneTopic)
{
    auto first = makePublisher();
    auto second = makePublisher();
    auto subscriber = makeSubscriber();
    // The first publisher was there before the others and so owns the topic they found; its
    // release comes before any sample is sent.
    first.reset();  // the owner goes; the topic stays for the others
    second->publish(*sample(*second, 7), 0ms);
    ASSERT_TRUE(eventually([&] { return subscriber->read(0).size() == 1; }));
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

TEST_F(PublisherTest, DeadlineBecomesTheWritersPeriod)
{
    using Base = tarn::mox::ps::internal::DdsBasePubSub<T, ST>;
    // 1500 ms splits into 1 s and the remaining 500 ms, which is 500000000 ns.
    const auto d = Base::ddsDurationFromMillis(1500);
    EXPECT_EQ(d.seconds, 1);
    EXPECT_EQ(d.nanosec, 500000000u);
    // A null entry is skipped, and of two deadlines the later in the list wins: 1500, not 100. The
    // latency stays 0 because no entry sets it.
    QoSList qos{std::make_shared<tarn::mox::ps::qos::Deadline>(100ms), nullptr,
                std::make_shared<tarn::mox::ps::qos::Deadline>(1500ms)};
    EXPECT_EQ(Base::getDeadlineAndLatencyDuration(qos), std::make_pair(1500, 0));
    // Builds a real writer from the same list, null entry included.
    EXPECT_NO_THROW(makePublisher(qos));
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST(DdsTime, DeadlinesSaturateAndCountsAreClamped)
{
    using namespace tarn::mox::ps::detail;
    using Clock = std::chrono::system_clock;
    // Taken once, so that the expected deadlines can be compared exactly.
    const auto now = Clock::now();
    EXPECT_EQ(saturatingDeadline<Clock>(now, std::chrono::milliseconds::max()), Clock::time_point::max());
    EXPECT_EQ(saturatingDeadline<Clock>(now, 10ms), now + 10ms);
    // A negative time-out gives a deadline of now, not one in the past.
    EXPECT_EQ(saturatingDeadline<Clock>(now, std::chrono::milliseconds::min()), now);
    // DDS writes "unlimited" as -1, which is what a length of 0 asks for here; other lengths pass
    // unchanged until they exceed 32 bits.
    EXPECT_EQ(ddsLength(0), -1);
    EXPECT_EQ(ddsLength(7), 7);
    // 2^40 does not fit a signed 32-bit integer; a plain cast would keep the low bits, which are
    // 0, so the value is held at the maximum instead. clampMillis does this at both ends of the
    // range.
    EXPECT_EQ(ddsLength(std::size_t{1} << 40), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(clampMillis(std::int64_t{1} << 40), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(clampMillis(-(std::int64_t{1} << 40)), std::numeric_limits<std::int32_t>::min());
}

// Entities of one topic come and go on several threads: the owner's deletion
// of the topic must never meet another entity between finding the topic and
// creating its reader or writer on it.
TEST_F(PublisherTest, TopicOwnersReleaseRacesWithOthersFindingIt)
{
    // Atomic because all three threads may set it.
    std::atomic<bool> failed{false};
    // Each round creates an entity on the shared topic, closes it and releases it at the end of
    // the statement, so the topic is found, created and deleted over and over.
    auto churn = [&](bool publishers) {
        for (int i = 0; i < 15; ++i) {
            try {
                if (publishers) {
                    makePublisher()->close();
                } else {
                    makeSubscriber()->close();
                }
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would terminate the process, so it is
                // recorded here and the loop goes on.
                failed = true;
                ADD_FAILURE() << e.what();
            }
        }
    };
    // Two publisher threads and one subscriber thread, so that publishers race with each other as
    // well as with a subscriber.
    std::thread a(churn, true);
    std::thread b(churn, false);
    std::thread c(churn, true);
    // A creation and a deletion waiting for each other would never end.
    for (auto* t : {&a, &b, &c}) tarn::mox::testing::joinWithin(*t, 20s, "entities of one topic deadlocked");
    EXPECT_FALSE(failed.load());
}

}  // namespace
}  // namespace enginetest
