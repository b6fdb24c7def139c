// The wql engine for PsStatusSv over real ZeroMQ sockets on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mox/MoxException.hpp"
#include "mox/ps/WqlPublisher.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/PollThreadHolder.hpp"
#include "mox/testing/RateLimitBound.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlTime.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"
#include "wql_engine_fixture.hpp"

namespace {

using namespace wqltest;
using tarn::mox::IllegalStateException;
using tarn::mox::MoxException;
using tarn::mox::TimeoutException;
using tarn::mox::ps::InstanceEvent;
namespace util = tarn::mox::util;
using Clock = std::chrono::steady_clock;

// GoogleTest builds a new fixture object for each test, so a test gets its own middleware instance
// and port. The members are initialized in the order declared: port_ has to stay above uri_ and
// endpoint_, which are built from it.
class WqlEngine : public ::testing::Test {
protected:
    std::shared_ptr<WqlMox> mox_ = std::make_shared<WqlMox>();
    const int port_ = freePort();
    const Uri uri_{"wql://127.0.0.1:" + std::to_string(port_) + "/PsStatusSv"};
    const std::string endpoint_ = "tcp://127.0.0.1:" + std::to_string(port_);
    // The first frame of a message, derived from the topic name at the end of uri_. Messages a
    // test crafts itself must begin with it to reach a subscriber of that topic.
    const std::string topicFrame_ = util::createFrame0(util::topicNameHash("PsStatusSv"));
};

// A raw ZeroMQ publisher on the test's endpoint, sending crafted messages.
class RawPublisher {
public:
    // Takes the publisher's place on the endpoint by binding it, so a test that uses this class
    // makes no engine publisher on the same port.
    explicit RawPublisher(const std::string& endpoint) : socket_(context_, zmq::socket_type::pub)
    {
        socket_.bind(endpoint);
    }

    void send(const std::vector<std::string>& frames)
    {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The frames but the last carry sndmore, which makes them one multipart message: three
            // frames go out as more, more, none. ZeroMQ delivers such a message whole or not at
            // all.
            socket_.send(zmq::buffer(frames[i]),
                         i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }

private:
    // Declared before the socket, so it is constructed first and destroyed last; the socket needs
    // a living context for its whole life.
    zmq::context_t context_;
    zmq::socket_t socket_;
};

// Serialized second frame with the current time and the fixed sequence number 1. With withTypeHash
// false the field stays unset and typeHash is ignored; the receiver then reads the protobuf
// default, 0.
std::string header(std::uint32_t typeHash, bool withTypeHash = true)
{
    tarn::mox::wql::rr::WqlHeader h;
    h.set_sourcetimestamp(util::timestampToDouble(util::currentTimeMillis()));
    h.set_sampleseq(1);
    if (withTypeHash) h.set_typehash(typeHash);
    return h.SerializeAsString();
}

// Serialized third frame for the sample that fill makes from n. The same n gives the bytes the
// engine itself sends, which the three-frame test checks by comparing them.
std::string payload(int n)
{
    ST data;
    fill(data, n);
    std::string bytes;
    EXPECT_TRUE(data.toByteArray(bytes));
    return bytes;
}

TEST_F(WqlEngine, SamplesTravelAsThreeFramesWithTheirHeader)
{
    auto publisher = makePublisher(uri_, mox_);
    zmq::context_t context;
    zmq::socket_t raw(context, zmq::socket_type::sub);
    raw.set(zmq::sockopt::subscribe, "");
    // Keeps a receive from blocking while the connection is not up yet, so that the loop below can
    // publish again.
    raw.set(zmq::sockopt::rcvtimeo, 20);
    raw.connect(endpoint_);

    auto data = publisher->createDataEntity();
    fill(*data, 3);
    // The frames of the next message, none when it does not come in time.
    const auto receive = [&raw] {
        std::vector<std::string> frames;
        zmq::message_t frame;
        // A receive that times out yields no value, and the still empty vector tells the caller
        // that nothing came.
        if (!raw.recv(frame)) return frames;
        frames.push_back(frame.to_string());
        while (frame.more() && raw.recv(frame)) frames.push_back(frame.to_string());
        return frames;
    };
    constexpr double sourceTime = 1700000000.123456;
    std::vector<std::string> frames;
    std::uint32_t published = 0;  // a new publisher's first sample is number 0
    // Publishes again until one message gets through, since those sent before the raw socket has
    // joined are dropped. `published` ends up as the number of samples sent so far.
    while (published < 250 && frames.empty()) {
        publisher->publish(sourceTime, *data, 100ms);
        ++published;
        frames = receive();
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], topicFrame_);
    tarn::mox::wql::rr::WqlHeader h;
    ASSERT_TRUE(h.ParseFromString(frames[1]));
    EXPECT_EQ(h.typehash(), 0xcb3efe88u);
    EXPECT_EQ(h.topicidhash(), util::topicNameHash("PsStatusSv"));
    EXPECT_EQ(h.sourcetimestamp(), sourceTime);
    EXPECT_FALSE(h.has_tracecontext());
    // It is not known which attempt arrived first, only that its number is one of those used:
    // after three attempts 0, 1 or 2.
    EXPECT_LT(h.sampleseq(), published);
    EXPECT_EQ(frames[2], payload(3));

    // Without a source time: now, and the next sequence number. Samples of
    // earlier attempts that were still on their way arrive before it.
    raw.set(zmq::sockopt::rcvtimeo, 5000);
    // Taken before the publish, so the time the publisher fills in itself must lie between this
    // value, less a millisecond of slack, and five seconds later.
    const double before = util::timestampToDouble(util::currentTimeMillis());
    publisher->publish(*data, 100ms);
    do {
        frames = receive();
        // A timeout gives an empty vector and ends the test here, so the loop cannot go on without
        // messages.
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_TRUE(h.ParseFromString(frames[1]));
    } while (h.sourcetimestamp() == sourceTime);
    // The attempts used the numbers 0 to published - 1. If the third one got through, they were 0,
    // 1 and 2, and this sample is number 3.
    EXPECT_EQ(h.sampleseq(), published);
    EXPECT_GE(h.sourcetimestamp(), before - 0.001);
    EXPECT_LT(h.sourcetimestamp(), before + 5);
}

// Alike with the spins off (the default) and on, in the poll threads and the
// waiting reader; a read spin that is not a number is refused.
TEST_F(WqlEngine, SubscriberReceivesInOrderWithEvents)
{
    // One map serves both places: it goes to the middleware instance and to the subscriber, whose
    // read spin is set by the second entry.
    const Properties spinning{{"wql.poll.spinMicros", "250"}, {"wql.ps.readSpinMicros", "250"}};
    for (const Properties& properties : {Properties{}, spinning}) {
        SCOPED_TRACE(properties.empty() ? "default spins" : "spins on");
        // Each pass gets its own instance and port, so nothing from the first pass can reach the
        // second.
        auto instance = std::make_shared<WqlMox>(properties);
        const Uri at("wql://127.0.0.1:" + std::to_string(freePort()) + "/PsStatusSv");
        auto subscriber = makeSubscriber(at, instance, properties);
        auto publisher = makePublisher(at, instance);
        waitJoined(*subscriber, [&] { publisher->publish(*sample(0), 100ms); });
        for (int n = 1; n <= 3; ++n) publisher->publish(100.25 + n, *sample(n), 100ms);
        Events events;
        // Goes on until three events are collected. A read that brings nothing within two seconds
        // ends the loop, and the size check below then reports the loss.
        while (events.size() < 3 && subscriber->readDataEvents({}, events, 3, 2000ms) > 0) {
        }
        ASSERT_EQ(events.size(), 3u);
        for (int n = 1; n <= 3; ++n) {
            const auto& e = *events[n - 1];
            EXPECT_EQ(valueOf(*e.getData()), n);
            EXPECT_EQ(e.getSourceTimestamp(), 100.25 + n);
            EXPECT_EQ(e.getInstanceEvent(), InstanceEvent::UPDATED);  // the probes came first
            // fill sets element 5 of this array to n + 0.1 + 5, so 7.1 for n = 2; checking the
            // last element shows that the array came through at full length.
            EXPECT_EQ(e.getData()->getPact_length()[5], n + 5.1);
            EXPECT_EQ(e.getData()->getCommon()->getDisplay_value(), "sample " + std::to_string(n));
        }
    }
    // The value is refused while the subscriber is being created, not at its first read.
    EXPECT_THROW(makeSubscriber(uri_, mox_, {{"wql.ps.readSpinMicros", "fast"}}), MoxException);
}

TEST_F(WqlEngine, TypeHashIsCheckedUnlessSwitchedOff)
{
    WqlLogCapture log;
    RawPublisher raw(endpoint_);
    auto checked = makeSubscriber(uri_, mox_);
    auto unchecked = makeSubscriber(uri_, mox_, {{"wql.ps.disableTypeHashCheck", "true"}});
    // The probes carry the right type hash, so the checking subscriber accepts them as well and
    // can be seen to join.
    waitJoined(*checked, [&] { raw.send({topicFrame_, header(ST::TYPE_HASH), payload(0)}); });
    waitJoined(*unchecked, [&] { raw.send({topicFrame_, header(ST::TYPE_HASH), payload(0)}); });
    std::this_thread::sleep_for(50ms);
    checked->read(0);  // the second subscriber's probes

    // Both messages have a readable payload and differ from a good one in the hash alone, so a
    // rejection can only come from the hash check.
    raw.send({topicFrame_, header(0, false), payload(1)});
    raw.send({topicFrame_, header(0x3f609f15), payload(2)});  // another type's hash
    Events events;
    EXPECT_EQ(unchecked->readDataEvents({}, events, 2, 2000ms), 2u);
    // Runs after the other subscriber has received both samples, so they were certainly sent; the
    // 200 ms leave time for them to turn up here.
    EXPECT_EQ(checked->readDataEvents({}, events, 0, 200ms), 0u);
    // The log prints the hashes as signed 32-bit numbers: 0xcb3efe88 becomes -885064056, and the
    // absent hash appears as 0.
    EXPECT_EQ(
        log.count(log4cplus::ERROR_LOG_LEVEL,
                  "Failed to process message. msg:Remote data entity type hash does not match (-885064056 != 0)."),
        1u);
    // 0x3f609f15 is below 2^31 and so prints as the positive 1063296789.
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL,
                        "Failed to process message. msg:Remote data entity type hash does not match (-885064056 != "
                        "1063296789)."),
              1u);
}

// The good samples at the end are the real check. Were unread frames of a rejected message left on
// the socket, the next receive would start in the middle of that message, and samples 3 and 4
// would not both come out right.
TEST_F(WqlEngine, MalformedMessagesLeaveNothingBehind)
{
    WqlLogCapture log;
    RawPublisher raw(endpoint_);
    auto subscriber = makeSubscriber(uri_, mox_);
    waitJoined(*subscriber, [&] { raw.send({topicFrame_, header(ST::TYPE_HASH), payload(0)}); });

    raw.send({topicFrame_ + "x", header(ST::TYPE_HASH), payload(1)});             // passes the SUB filter only
    raw.send({topicFrame_});                                                      // one frame
    raw.send({topicFrame_, "\xff\xff", payload(2)});                              // header unparsable
    raw.send({topicFrame_, header(ST::TYPE_HASH), "\x0a\xff"});                   // payload unparsable
    raw.send({topicFrame_, header(ST::TYPE_HASH), payload(3), "extra", "more"});  // frames beyond the layout
    raw.send({topicFrame_, header(ST::TYPE_HASH), payload(4)});
    Events events;
    // Only samples 3 and 4 may come out: the numbers 1 and 2 belong to messages that are rejected,
    // so either of them showing up would fail the checks below.
    while (events.size() < 2 && subscriber->readDataEvents({}, events, 2, 2000ms) > 0) {
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(valueOf(*events[0]->getData()), 3);
    EXPECT_EQ(valueOf(*events[1]->getData()), 4);
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL,
                        "Topic Id mismatch on received frame, expected: " + util::hexStr(topicFrame_) +
                            " received: " + util::hexStr(topicFrame_ + "x")),
              1u);
    // One frame matches the topic, then the header is asked for and there is none. A count of
    // exactly one also shows that the longer messages did not run into this error.
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "Failed to process message. msg:Message has no further frame"), 1u);
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL,
                        "Failed to process message. msg:Parsing wqlHeader failed for "
                        "WqlSubscriber socket:"),
              1u);
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL,
                        "Failed to process message. msg:Parsing wqlDataEntity failed for "
                        "WqlSubscriber socket:"),
              1u);
}

// A publisher of nothing but samples the subscriber rejects: the first lines
// come as they are, the rest within a rate limit.
TEST_F(WqlEngine, AFloodOfRejectedSamplesLogsABoundedNumberOfLines)
{
    RawPublisher raw(endpoint_);
    auto subscriber = makeSubscriber(uri_, mox_);
    waitJoined(*subscriber, [&] { raw.send({topicFrame_, header(ST::TYPE_HASH), payload(0)}); });
    // Starts after the join, so that lines logged while connecting do not count towards the bound.
    WqlLogCapture log;
    constexpr int REJECTED = 500;  // within the sockets' high-water marks: none is lost on the way
    const auto start = Clock::now();
    for (int i = 0; i < REJECTED; ++i) raw.send({topicFrame_, header(ST::TYPE_HASH), "\x0a\xff"});
    // Messages from one publisher arrive in order, so once this sample is read, the rejected ones
    // before it have been dealt with and their lines logged.
    raw.send({topicFrame_, header(ST::TYPE_HASH), payload(1)});
    Events events;
    ASSERT_EQ(subscriber->readDataEvents({}, events, 1, 10000ms), 1u) << "the sample after the flood";
    // The bound grows with the time the limiters had to let further lines through, so a slow
    // machine is allowed more lines.
    const auto elapsed = Clock::now() - start;

    const auto lines = log.lines();
    EXPECT_LE(lines.size(), pstest::rateLimitBound(2, elapsed)) << "the subscriber's limit and protobuf's";
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix: it gives 0 if the line starts with the text. What
    // follows "socket:" is left open.
    EXPECT_EQ(lines.front().text.rfind("Failed to process message. msg:Parsing wqlDataEntity failed for "
                                       "WqlSubscriber socket:",
                                       0),
              0u)
        << "the first as it came: " << lines.front().text;
}

TEST_F(WqlEngine, UrisThatAreNotWqlPubSubAreRefused)
{
    const Uri dds("dds.ps://0/PsStatusSv");
    const std::string text = "Uri dds.ps://0/PsStatusSv is not Wql PubSub profile";
    // The Uri is built outside the try block, so the exception compared here comes from the make
    // call. The same text is expected for the three kinds of entity.
    auto expectRefused = [&](auto make) {
        try {
            make();
            FAIL() << "accepted";
        } catch (const MoxException& e) {
            // `text` is a std::string, so EXPECT_EQ compares characters. Against a plain literal
            // it would compare pointers, which is why other tests use EXPECT_STREQ.
            EXPECT_EQ(e.what(), text);
        }
    };
    expectRefused([&] { makePublisher(dds, mox_); });
    expectRefused([&] { makeSubscriber(dds, mox_); });
    expectRefused([&] { makeMrvSubscriber(dds, mox_); });
}

TEST_F(WqlEngine, SlowJoinerDelayFollowsRegistration)
{
    auto start = Clock::now();
    // The delay is spent inside the creation: makePublisher returns once it is over.
    auto delayed = makePublisher(uri_, mox_, {{"wql.ps.slowJoinerDelayMs", "200"}});
    EXPECT_GE(Clock::now() - start, 200ms);
    start = Clock::now();
    // Neither value may cause a delay. Both creations together have to stay below 150 ms, which
    // leaves no room for a sleep like the 200 ms above.
    auto negative = makePublisher(uri_, mox_, {{"wql.ps.slowJoinerDelayMs", "-5"}});
    auto zero = makePublisher(uri_, mox_, {{"wql.ps.slowJoinerDelayMs", "0"}});
    EXPECT_LT(Clock::now() - start, 150ms);
}

// A data object of another implementation of the type.
class ForeignPsStatusSv : public T {
public:
    // The bodies return null, empty arrays, zero or false and the setters drop their argument.
    // What matters to the test is the dynamic type: it derives from T but is not ST.
    std::shared_ptr<::kivif::CommonSvParameters> getCommon() const override { return nullptr; }
    void setCommon(const std::shared_ptr<::kivif::CommonSvParameters>&) override {}
// Expands to the getter, setter and swap of one array property. `override` makes the build fail if
// a name or element type differs from the one in T.
#define MOX_FOREIGN_ARRAY(Name, E) \
    tarn::mox::shared_vector<const E> get##Name() const override \
    { \
        return {}; \
    } \
    void set##Name(const tarn::mox::shared_vector<const E>&) override {} \
    void swap##Name(tarn::mox::shared_vector<const E>&) override {}
    MOX_FOREIGN_ARRAY(Pact_length, double)
    MOX_FOREIGN_ARRAY(Pact_motor_encoder, double)
    MOX_FOREIGN_ARRAY(Pact_ext_encoder, double)
    MOX_FOREIGN_ARRAY(Pact_screw_encoder, double)
    MOX_FOREIGN_ARRAY(Pact_setpoint, double)
    MOX_FOREIGN_ARRAY(Pact_status, int)
    MOX_FOREIGN_ARRAY(Pact_health, unsigned int)
#undef MOX_FOREIGN_ARRAY
    bool getLinear_encoders_initialized() const override
    {
        return false;
    }
    void setLinear_encoders_initialized(bool) override {}
    unsigned short getPact_safety_status() const override
    {
        return 0;
    }
    void setPact_safety_status(unsigned short) override {}
    unsigned short getPact_safety_health() const override
    {
        return 0;
    }
    void setPact_safety_health(unsigned short) override {}
    std::unique_ptr<T> clone() const override
    {
        return std::make_unique<ForeignPsStatusSv>();
    }
    bool keyEquals(const T&) const override
    {
        return false;
    }
    std::unique_ptr<T> cloneKey() const override
    {
        return std::make_unique<ForeignPsStatusSv>();
    }
    bool hasKey() const override
    {
        return false;
    }
};

TEST_F(WqlEngine, PublisherStatesAndRefusals)
{
    WqlLogCapture log;
    auto publisher = makePublisher(uri_, mox_);
    const std::string foreignText = "data type for instance or value is incorrect. Not a Wql supported type";
    try {
        publisher->publish(ForeignPsStatusSv(), 100ms);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(e.what(), foreignText);
    }
    // Same refusal by another path. Both calls log the text as well, hence the count of at least
    // two further down.
    EXPECT_THROW(publisher->createInstancePublisher(ForeignPsStatusSv()), IllegalStateException);
    try {
        publisher->publish(*sample(1), -1ms);
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "negative timeout given to publish");
    }
    // An incomplete entity is refused before anything is sent.
    try {
        publisher->publish(ST(), 0ms);
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "Wql data entity failed to serialize");
    }

    // An instance publisher keeps the sample it was made from: its createDataEntity starts with
    // the value 5. It still publishes a different sample, here 6.
    auto instance = publisher->createInstancePublisher(*sample(5));
    EXPECT_EQ(valueOf(*instance->createDataEntity()), 5);
    instance->publish(*sample(6), 100ms);
    EXPECT_EQ(instance->getMox(), mox_);

    // The second close must be accepted quietly; an exception from it would fail the test.
    publisher->close();
    publisher->close();
    try {
        publisher->publish(*sample(1), 100ms);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "Entity closed");
    }
    // Closing the publisher also ends the instance publishers made from it, although this one was
    // not closed itself. It answers with its own message.
    try {
        instance->publish(*sample(1), 100ms);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "InstanceWqlPublisher closed");
    }
    EXPECT_GE(log.count(log4cplus::ERROR_LOG_LEVEL, foreignText), 2u);

    // Built directly instead of through the entry point, so what that adds is missing: this class
    // offers no instance publishers by itself and refuses to publish.
    auto bare = std::make_shared<tarn::mox::ps::WqlPublisher<T, ST>>(uri_, QoSList{}, Properties{}, mox_);
    try {
        bare->createInstancePublisher(*sample(1));
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "Not implemented");
    }
    EXPECT_THROW(bare->publish(*sample(1), 100ms), IllegalStateException);  // not initialized
}

// With the dealer full, a publish given the maximal time-out waits for room
// (a deadline of now + timeout would overflow into the past and give up at
// once), and goes out when the poll thread moves again.
TEST_F(WqlEngine, PublishWithTheMaximalTimeoutWaitsForRoom)
{
    using tarn::mox::testing::BlockingCall;
    WqlLogCapture log;  // each refused send logs an error
    auto publisher = makePublisher(uri_, mox_);
    auto instance = publisher->createInstancePublisher(*sample(9));
    // Holds the poll thread: meanwhile nothing leaves the publisher's dealer.
    auto stall = std::make_shared<PollThreadHolder>(10s);
    // Frees the poll thread even when an ASSERT returns early. Locals are destroyed in reverse
    // order, so this runs before the destructors of the instance publisher and the publisher.
    struct Release {
        PollThreadHolder& stall;
        ~Release() { stall.release(); }
    } releaseAtTheEnd{*stall};
    // Registered on a port of its own with no publisher behind it: the holder is there to catch
    // the poll thread, and waitEntered confirms that it has.
    mox_->registerSubscriber(Uri("wql://127.0.0.1:" + std::to_string(freePort()) + "/Stall"),
                             util::createFrame0(util::topicNameHash("Stall")), stall);
    ASSERT_TRUE(stall->waitEntered(5s));
    auto data = sample(1);
    bool full = false;
    // A time-out of 0 ms throws as soon as there is no room, which marks the dealer as full. The
    // limit of 100000 keeps the loop finite if that does not happen.
    for (int i = 0; i < 100000 && !full; ++i) {
        try {
            publisher->publish(*data, 0ms);
        } catch (const TimeoutException&) {
            full = true;
        }
    }
    ASSERT_TRUE(full) << "the dealer never filled";

    constexpr auto maximal = std::chrono::milliseconds::max();
    // Three ways to publish with a time-out: plain, with a source time and through an instance
    // publisher. Each has to cope with the maximal value.
    BlockingCall<void> plain([&] { publisher->publish(*data, maximal); });
    BlockingCall<void> timed([&] { publisher->publish(12.5, *data, maximal); });
    BlockingCall<void> viaInstance([&] { instance->publish(*data, maximal); });
    // The three calls are started before this wait, so its 200 ms count for the other two as well,
    // and those can be asked with 0 ms.
    EXPECT_TRUE(plain.stillWaitingAfter(200ms)) << "publish gave up at once";
    EXPECT_TRUE(timed.stillWaitingAfter(0ms)) << "publish with a source time gave up at once";
    EXPECT_TRUE(viaInstance.stillWaitingAfter(0ms)) << "an instance publisher's publish gave up at once";
    stall->release();
    EXPECT_NO_THROW(plain.get(5s, "publish did not go out once the poll thread moved"));
    EXPECT_NO_THROW(timed.get(5s, "publish with a source time did not go out once the poll thread moved"));
    EXPECT_NO_THROW(viaInstance.get(5s, "an instance publisher's publish did not go out once the poll thread moved"));
}

// Counts (un)registrations; can withhold the answers to registrations.
class ScriptedMox : public WqlMox {
public:
    // Set before the first publisher is made. With false, registerPublisher drops the request, so
    // the publisher waits for a registered event that does not come.
    bool answerPublishers = true;
    // Atomic because entities can be closed or destroyed on several threads at once, the poll
    // thread included.
    std::atomic<int> publisherUnregistrations{0};
    std::atomic<int> subscriberUnregistrations{0};

    void registerPublisher(const std::string& endpoint, const std::string& identity,
                           std::weak_ptr<tarn::mox::EventsHandler> handler, const Properties& properties) override
    {
        if (answerPublishers) WqlMox::registerPublisher(endpoint, identity, handler, properties);
    }
    void unregisterPublisher(const std::string& endpoint, const std::string& identity,
                             std::weak_ptr<tarn::mox::EventsHandler> handler) override
    {
        // Counts first and then passes the call on, so the middleware's own bookkeeping stays
        // correct while a test watches.
        ++publisherUnregistrations;
        WqlMox::unregisterPublisher(endpoint, identity, handler);
    }
    void unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket,
                              std::weak_ptr<tarn::mox::EventsHandler> handler) override
    {
        ++subscriberUnregistrations;
        WqlMox::unregisterSubscriber(socket, handler);
    }
};

TEST_F(WqlEngine, RegistrationThatNeverComesFailsAfterFiveSeconds)
{
    WqlLogCapture log;
    auto scripted = std::make_shared<ScriptedMox>();
    scripted->answerPublishers = false;
    const auto start = Clock::now();
    try {
        // The 1000 ms make a wrongly applied delay visible: 5000 + 1000 is 6000 ms, beyond the
        // upper limit of 5900 ms checked below.
        makePublisher(uri_, scripted, {{"wql.ps.slowJoinerDelayMs", "1000"}});
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "WqlPublisher did not receive registered event");
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 5000ms);
    EXPECT_LT(waited, 5900ms);  // no slow-joiner delay after a failed registration
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "WqlPublisher did not receive registered event"), 1u);
    EXPECT_EQ(scripted->publisherUnregistrations, 1);  // the destroyed publisher withdraws
}

// The closers start together, round after round: two of them meeting between
// reading the state and setting it is rare in any one round, so only many
// rounds make a close that is not claimed atomically fail every time. Two
// closers spinning on a start line of their own before each close meet best
// on two cores; the last round has eight.
TEST_F(WqlEngine, ConcurrentClosesUnregisterOnce)
{
    constexpr int ROUNDS = 300;
    WqlLogCapture log;
    auto scripted = std::make_shared<ScriptedMox>();
    // Keeps the endpoint bound: a new publisher right after the last one left
    // could find the port not yet released.
    auto anchor = makePublisher(uri_, scripted);
    std::size_t refused = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const int closerCount = round + 1 < ROUNDS ? 2 : 8;
        auto publisher = makePublisher(uri_, scripted);
        auto subscriber = makeSubscriber(uri_, scripted);
        std::atomic<int> publisherLine{0};
        std::atomic<int> subscriberLine{0};
        // Each thread adds itself to the line and spins until closerCount threads are there. The
        // counters are new in each round, and the subscriber has its own, so the threads line up
        // again after the first close.
        auto startTogether = [&](std::atomic<int>& line) {
            ++line;
            while (line.load() < closerCount) {
            }
        };
        std::vector<std::thread> closers;
        for (int i = 0; i < closerCount; ++i) {
            closers.emplace_back([&] {
                startTogether(publisherLine);
                publisher->close();
                startTogether(subscriberLine);
                subscriber->close();
            });
        }
        for (auto& t : closers) tarn::mox::testing::joinWithin(t, 5s, "concurrent closes did not return");
        // The counters run on across rounds: after round 0 they must be 1, after round 1 they must
        // be 2. The anchor stays open during the loop and so adds nothing.
        ASSERT_EQ(scripted->publisherUnregistrations, round + 1) << "round " << round;
        ASSERT_EQ(scripted->subscriberUnregistrations, round + 1) << "round " << round;
        EXPECT_THROW(subscriber->read(0), IllegalStateException);
        // One closer succeeds and the others are warned: 299 rounds with two closers give 299
        // warnings and the last round gives 7, so 306 in total.
        refused += static_cast<std::size_t>(closerCount - 1);
    }
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL, "Subscriber already closed"), refused);
}

TEST_F(WqlEngine, MostRecentValueHoldsOnlyTheLatest)
{
    auto scripted = std::make_shared<ScriptedMox>();
    auto mrv = makeMrvSubscriber(uri_, scripted);
    // An ordinary subscriber beside the one under test. It queues its samples, so it can show when
    // published samples have arrived.
    auto probe = makeSubscriber(uri_, scripted);
    auto publisher = makePublisher(uri_, scripted);
    EXPECT_TRUE(mrv->readMostRecent(0ms).empty());
    waitJoined(*probe, [&] { publisher->publish(*sample(0), 100ms); });
    auto early = mrv->readMostRecent(0ms);
    // That the probe has joined says nothing about the other subscriber, which has its own
    // connection. Publishing goes on until that one holds a value too.
    for (int attempt = 0; attempt < 250 && early.empty(); ++attempt) {
        publisher->publish(*sample(0), 100ms);
        early = mrv->readMostRecent(20ms);
    }
    probe->read(0);
    ASSERT_EQ(early.size(), 1u);
    for (int n = 1; n <= 3; ++n) publisher->publish(*sample(n), 100ms);
    Events events;
    // Waits until the three samples have come through on the probe before the most recent value is
    // asked for.
    while (events.size() < 3 && probe->readDataEvents({}, events, 3, 2000ms) > 0) {
    }
    const auto start = Clock::now();
    // The wait lasts the full 200 ms although a value is already held, which also leaves time for
    // sample 3 to replace the earlier ones.
    auto latest = mrv->readMostRecent(200ms);
    EXPECT_GE(Clock::now() - start, 200ms);
    ASSERT_EQ(latest.size(), 1u);  // keyless: one value, not one per sample
    EXPECT_EQ(valueOf(*latest[0]), 3);
    EXPECT_EQ(valueOf(*early[0]), 0);  // a value handed out keeps its contents

    try {
        mrv->readMostRecent(-1ms);
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "negative timeout given to Mrv subscriber readMostRecent");
    }
    // Destroying an open one unregisters it.
    mrv.reset();
    // The probe is still open, so this one count belongs to the destroyed subscriber.
    EXPECT_EQ(scripted->subscriberUnregistrations, 1);
    auto closed = makeMrvSubscriber(uri_, scripted);
    closed->close();
    try {
        closed->readMostRecent(0ms);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "WqlMrvSubscriber already closed");
    }
}

// Either kind of subscriber: destroying an open one unregisters it as close
// does, so that the middleware keeps no socket of it; destroying a closed one
// unregisters nothing more and warns of nothing.
TEST_F(WqlEngine, DestroyingASubscriberOfEitherKindUnregistersItOnce)
{
    WqlLogCapture log;
    auto scripted = std::make_shared<ScriptedMox>();
    // The poll thread may still hold the subscriber for a moment after the
    // event that ended its creation: the last owner, and so the destruction,
    // can then be that thread's.
    const auto settled = [&](int expected) {
        // Polls for up to two seconds until the expected count is reached. The return value is
        // read after a further pause, so an extra unregistration shows up as a count that is too
        // high.
        for (const auto until = Clock::now() + 2s;
             scripted->subscriberUnregistrations < expected && Clock::now() < until;) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);  // room for a second, wrong one
        return scripted->subscriberUnregistrations.load();
    };
    // Runs both cases for one kind. For the first kind the count goes from 0 to 1 when the open
    // one is destroyed and to 2 for the closed one; the second kind then starts at 2 and ends at
    // 4.
    const auto expectOnce = [&](const char* kind, auto make) {
        const int before = scripted->subscriberUnregistrations;
        make().reset();
        EXPECT_EQ(settled(before + 1), before + 1) << kind << " destroyed open";
        auto closed = make();
        closed->close();
        closed.reset();
        EXPECT_EQ(settled(before + 2), before + 2) << kind << " closed, then destroyed";
    };
    expectOnce("queued", [&] { return makeSubscriber(uri_, scripted); });
    expectOnce("most recent value", [&] { return makeMrvSubscriber(uri_, scripted); });
    // The destructor of a closed subscriber must not warn as a second close call would.
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL, "Subscriber already closed"), 0u);
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL, "WqlMrvSubscriber already closed"), 0u);
}

TEST_F(WqlEngine, CallbackOnThePollThreadMayCloseItsSubscriber)
{
    // A close that waited for the poll thread on the poll thread would stop the middleware.
    tarn::mox::testing::HangGuard guard(10s, "the middleware stopped after a callback closed its subscriber");
    // Declared before the subscription object and captured by reference in the callback, so it is
    // still there when the callback closes it.
    auto subscriber = makeSubscriber(uri_, mox_);
    auto publisher = makePublisher(uri_, mox_);
    waitJoined(*subscriber, [&] { publisher->publish(*sample(0), 100ms); });
    std::atomic<int> calls{0};
    auto sub = subscriber->subscribeAsync({}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) {
        subscriber->close();  // on the poll thread: no wait for the middleware
        ++calls;              // counted once the close has returned
    });
    const auto start = Clock::now();
    publisher->publish(*sample(1), 100ms);
    while (calls == 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
    // Exactly one call: the closed subscriber hands no further sample to the callback.
    EXPECT_EQ(calls, 1);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_THROW(subscriber->read(0), IllegalStateException);
    // Done by hand while the guard is still alive. mox_ belongs to the fixture and would otherwise
    // be released after the test body, when the guard is gone and a hang would go unnoticed.
    sub.reset();
    subscriber.reset();
    publisher.reset();
    mox_.reset();  // its poll thread must still end
}

}  // namespace
