// The wql middleware stand-in over real ZeroMQ sockets: helpers, the poll
// thread, forwarding of dealer messages and subscription sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mox/MoxException.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlUriHelper.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "recording_handler.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::EventsHandler;
using tarn::mox::MoxException;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
using tarn::mox::WqlMoxEvent;
namespace util = tarn::mox::util;
using wqltest::RecordingHandler;

TEST(WqlHelpers, TopicNameHashIsFnv1a)
{
    EXPECT_EQ(util::topicNameHash(""), 0x811c9dc5u);
    // One round by hand: the start value 0x811c9dc5 xor 0x61 gives 0x811c9da4, and that times the
    // prime 0x01000193, cut to 32 bits, is 0xe40c292c. Multiplying before the xor would give
    // another value.
    EXPECT_EQ(util::topicNameHash("a"), 0xe40c292cu);
    EXPECT_EQ(util::topicNameHash("foobar"), 0xbf9cf968u);
    EXPECT_EQ(util::topicNameHash("PsStatusSv"), 0x9b65cf33u);  // as the README says
}

TEST(WqlHelpers, TopicFrameCarriesIdAndVersion)
{
    const std::string frame = util::createFrame0(0x01020304u);
    // The id goes out with its most significant byte first, followed by four bytes for the
    // version. The explicit length 8 is needed because the literal holds zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(frame, std::string("\x01\x02\x03\x04\x00\x00\x00\x01", 8));
    EXPECT_EQ(util::getFrame0TopicId(frame), 0x01020304u);
    EXPECT_EQ(util::getFrame0Version(frame), WqlMox::WQL_VERSION);
    // Seven bytes are one short of the whole frame, so the version must be refused rather than
    // read past the end.
    EXPECT_THROW(util::getFrame0Version(frame.substr(0, 7)), std::invalid_argument);
    // A byte below 0x10 keeps its leading zero, and one above 0x7f still gives just two digits,
    // even where char is signed.
    EXPECT_EQ(util::hexStr(std::string("\x00\xab", 2)), "00ab");
}

// Whether the side (publisher, subscriber, client, server) accepts the URI.
bool accepts(const Uri& uri, bool sender, bool pubSub)
{
    try {
        // The check reports a refusal by throwing. Only MoxException counts as one here; an
        // exception of another type escapes and fails the test.
        util::checkWqlUri(uri, sender, pubSub);
        return true;
    } catch (const MoxException&) {
        return false;
    }
}

TEST(WqlHelpers, UriChecks)
{
    // The expected answers for one URI: how it is classified, then whether each of the four roles
    // may use it.
    struct Case {
        const char* uri;
        bool pubSub;
        bool publisher;
        bool subscriber;
        bool client;
        bool server;
    };
    // The wildcard host suits only the sides that bind, publisher and server. Ports 0, 65536 and
    // 70000 are refused, as is a missing port. The row with ?rr shows that classification and
    // acceptance are separate: isPubSubUri says no, yet publisher and subscriber may use the URI.
    const Case cases[] = {
        {"wql://127.0.0.1:5600/PsStatusSv", true, true, true, false, false},
        {"wql://*:5600/PsStatusSv", true, true, false, false, false},
        {"wql://127.0.0.1/PsStatusSv", true, false, false, false, false},
        {"wql://127.0.0.1:0/PsStatusSv", true, false, false, false, false},
        {"wql://127.0.0.1:70000/PsStatusSv", true, false, false, false, false},
        {"wql://127.0.0.1:5600/", true, false, false, false, false},
        {"wql://127.0.0.1:5600/a/b", true, false, false, false, false},
        {"wql://127.0.0.1:5600/PsCmds?rr", false, true, true, false, false},
        {"wql.rr://127.0.0.1:5700/PsCmds", false, false, false, true, true},
        {"wql.rr://*:5700/PsCmds", false, false, false, false, true},
        {"wql.rr://127.0.0.1:5700/", false, false, false, false, true},  // a server needs no name
        {"wql.rr://*:5700", false, false, false, false, true},
        {"wql.rr://127.0.0.1:5700/a/b", false, false, false, false, false},
        {"wql.rr://127.0.0.1/PsCmds", false, false, false, false, false},
        {"wql.rr://127.0.0.1:65536/PsCmds", false, false, false, false, false},
        {"dds.ps://0/PsStatusSv", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const Uri uri(c.uri);
        EXPECT_EQ(tarn::mox::WqlUriHelper::isPubSubUri(uri), c.pubSub) << c.uri;
        // The two flags select the role: sender with pubSub is the publisher, pubSub alone the
        // subscriber, sender alone the client, and neither the server.
        EXPECT_EQ(accepts(uri, true, true), c.publisher) << c.uri;
        EXPECT_EQ(accepts(uri, false, true), c.subscriber) << c.uri;
        EXPECT_EQ(accepts(uri, true, false), c.client) << c.uri;
        EXPECT_EQ(accepts(uri, false, false), c.server) << c.uri;
    }
    try {
        // A try block instead of EXPECT_THROW, because the whole text is compared: it has to name
        // the URI and the reason.
        util::checkWqlUri(Uri("wql://h/x"), true, true);
        FAIL() << "no port";
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "Uri wql://h/x is not usable: authority is not <host>:<port>");
    }
}

TEST(WqlHelpers, Properties)
{
    const tarn::mox::Mox::Properties p = {{"t", "TRUE"}, {"o", "1"}, {"f", "false"}, {"n", "-5"}, {"bad", "yes"}};
    // Where a key is present, the default passed is the opposite of the expected result, so a
    // lookup that fell back to the default would fail. "TRUE" also shows that case does not
    // matter.
    EXPECT_TRUE(util::getMoxBoolProperty(p, "t", false));
    EXPECT_TRUE(util::getMoxBoolProperty(p, "o", false));
    EXPECT_FALSE(util::getMoxBoolProperty(p, "f", true));
    EXPECT_TRUE(util::getMoxBoolProperty(p, "absent", true));
    // A value that is present but malformed throws; the default stands in only for an absent key.
    EXPECT_THROW(util::getMoxBoolProperty(p, "bad", false), MoxException);
    EXPECT_EQ(util::getLongProperty(p, "n", 0), -5);
    EXPECT_EQ(util::getLongProperty(p, "absent", 7), 7);
    EXPECT_THROW(util::getLongProperty(p, "bad", 0), MoxException);
}

TEST(WqlMoxTest, PublisherMessagesAreForwardedUnchanged)
{
    auto mox = std::make_shared<WqlMox>();
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(wqltest::freePort());
    auto dealer = mox->createDealer();
    auto handler = std::make_shared<RecordingHandler>(*mox);
    // The publisher is tied to the dealer through the dealer's socket identity, so the dealer must
    // exist first. The same endpoint, identity and handler are needed again to unregister.
    mox->registerPublisher(endpoint, util::getSocketIdentity(*dealer), handler, {});
    ASSERT_TRUE(handler->waitFor(tarn::mox::REGISTERED));

    zmq::context_t context;
    zmq::socket_t sub(context, zmq::socket_type::sub);
    // A SUB socket receives nothing until a subscription is set.
    sub.set(zmq::sockopt::subscribe, "");
    // Bounds each recv, so that a lost message leads to another attempt instead of a hang: 250
    // attempts of 20 ms make about 5 seconds.
    sub.set(zmq::sockopt::rcvtimeo, 20);
    sub.connect(endpoint);
    std::vector<std::string> got;
    // A publisher drops messages until the subscription has reached it, so the same message is
    // sent again until one copy arrives.
    for (int attempt = 0; attempt < 250 && got.empty(); ++attempt) {
        dealer->send(zmq::buffer(std::string("topic")), zmq::send_flags::sndmore);
        dealer->send(zmq::buffer(std::string("")), zmq::send_flags::sndmore);
        dealer->send(zmq::buffer(std::string("payload")), zmq::send_flags::none);
        zmq::message_t frame;
        if (!sub.recv(frame)) continue;
        // ZeroMQ delivers a multipart message whole, so once the first frame is here the rest can
        // be read while more() holds. A filled vector also ends the outer loop, which leaves
        // exactly one message to compare.
        got.push_back(frame.to_string());
        while (frame.more() && sub.recv(frame)) got.push_back(frame.to_string());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"topic", "", "payload"}));
    mox->unregisterPublisher(endpoint, util::getSocketIdentity(*dealer), handler);
    EXPECT_TRUE(handler->waitFor(tarn::mox::UNREGISTERED));
    // Checked last, so that it covers the events of both registering and unregistering.
    EXPECT_TRUE(handler->allOnPollThread());
}

// However long the poll thread spins after a message, every message goes out,
// the one that comes after it has fallen asleep too; a spin that is not a
// number is refused when the instance is made.
TEST(WqlMoxTest, PollSpinForwardsAlikeAndMustBeANumber)
{
    // Zero and a negative number are accepted. The 30 ms pause below outlasts a spin of 100
    // microseconds but not one of 100000, which is 100 ms, so the message after the pause meets
    // both a sleeping and a spinning thread.
    for (const char* spin : {"0", "-5", "100", "100000"}) {
        SCOPED_TRACE(std::string("wql.poll.spinMicros ") + spin);
        auto mox = std::make_shared<WqlMox>(tarn::mox::Mox::Properties{{"wql.poll.spinMicros", spin}});
        const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(wqltest::freePort());
        auto dealer = mox->createDealer();
        auto handler = std::make_shared<RecordingHandler>(*mox);
        mox->registerPublisher(endpoint, util::getSocketIdentity(*dealer), handler, {});
        ASSERT_TRUE(handler->waitFor(tarn::mox::REGISTERED));
        zmq::context_t context;
        zmq::socket_t sub(context, zmq::socket_type::sub);
        sub.set(zmq::sockopt::subscribe, "");
        sub.set(zmq::sockopt::rcvtimeo, 20);
        sub.connect(endpoint);
        int heard = 0;
        for (int attempt = 0; attempt < 250 && heard == 0; ++attempt) {  // slow joiner
            dealer->send(zmq::buffer(std::string("probe")), zmq::send_flags::none);
            zmq::message_t frame;
            heard += sub.recv(frame) ? 1 : 0;
        }
        ASSERT_EQ(heard, 1);
        std::this_thread::sleep_for(30ms);  // past the short spins
        // From here each text is sent just once, so recv needs a generous limit in place of the
        // short one used for retries.
        sub.set(zmq::sockopt::rcvtimeo, 2000);
        for (const char* text : {"after a pause", "at once"}) {
            dealer->send(zmq::buffer(std::string(text)), zmq::send_flags::none);
            zmq::message_t frame;
            // Probes from attempts that timed out may still arrive and are skipped. A timeout ends
            // the loop as well, and the comparison below then fails.
            while (sub.recv(frame) && frame.to_string() == "probe") {
            }
            EXPECT_EQ(frame.to_string(), text);
        }
    }
    EXPECT_THROW(WqlMox(tarn::mox::Mox::Properties{{"wql.poll.spinMicros", "fast"}}), MoxException);
}

TEST(WqlMoxTest, EndpointHeldElsewhereIsAClearError)
{
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(wqltest::freePort());
    zmq::context_t otherProcess;
    zmq::socket_t holder(otherProcess, zmq::socket_type::pub);
    // Takes the port before the middleware tries to, from a context that the middleware does not
    // share.
    holder.bind(endpoint);

    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    auto handler = std::make_shared<RecordingHandler>(*mox);
    try {
        // The failed bind must surface as an exception in the calling thread, not merely as a
        // missing event.
        mox->registerPublisher(endpoint, util::getSocketIdentity(*dealer), handler, {});
        FAIL() << "bound twice";
    } catch (const MoxException& e) {
        // Searches for the text instead of comparing it whole, so the message may go on after the
        // endpoint.
        EXPECT_NE(std::string(e.what()).find("Cannot bind wql endpoint " + endpoint), std::string::npos) << e.what();
    }
    // A refused registration must not be announced as done; the wait is short because nothing is
    // expected.
    EXPECT_FALSE(handler->waitFor(tarn::mox::REGISTERED, 100ms));
}

TEST(WqlMoxTest, SubscriberGetsItsSocketThenReadableEvents)
{
    const int port = wqltest::freePort();
    zmq::context_t context;
    zmq::socket_t pub(context, zmq::socket_type::pub);
    pub.bind("tcp://127.0.0.1:" + std::to_string(port));

    auto mox = std::make_shared<WqlMox>();
    auto handler = std::make_shared<RecordingHandler>(*mox);
    // The packed topic frame doubles as the ZeroMQ subscription filter, which matches on the
    // leading bytes of a message.
    const std::string topic = util::createFrame0(util::topicNameHash("T"));
    mox->registerSubscriber(Uri("wql://127.0.0.1:" + std::to_string(port) + "/T"), topic, handler);
    ASSERT_TRUE(handler->waitFor(tarn::mox::REGISTERED));
    ASSERT_NE(handler->socket(), nullptr);
    for (int attempt = 0; attempt < 250 && handler->messages().empty(); ++attempt) {
        // The foreign topic goes first in every round and carries the same payload, so without a
        // filter it would show up among the recorded messages, told apart by its first frame
        // alone.
        pub.send(zmq::buffer(util::createFrame0(util::topicNameHash("other"))), zmq::send_flags::sndmore);
        pub.send(zmq::buffer(std::string("x")));
        pub.send(zmq::buffer(topic), zmq::send_flags::sndmore);
        pub.send(zmq::buffer(std::string("x")));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(handler->messages().empty());
    for (const auto& message : handler->messages()) {
        EXPECT_EQ(message, (RecordingHandler::Frames{topic, "x"}));  // filtered by topic frame
    }
    // A subscription is ended by the socket that the handler was given, not by its URI.
    mox->unregisterSubscriber(handler->socket(), handler);
    EXPECT_TRUE(handler->waitFor(tarn::mox::UNREGISTERED));
    EXPECT_TRUE(handler->allOnPollThread());
}

// Reads each message with a plain recv (the middleware cannot see such reads)
// and leaves the first `skip` announcements unanswered, as a subscriber that is
// not yet initialised does.
class Reader : public EventsHandler {
public:
    // Leaves the first `skip` announcements unread; once it has read a
    // message, drops the next `discard` messages unread with util::discardFrames.
    explicit Reader(int skip, int discard = 0) : skip_(skip), discard_(discard) {}

    bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) override
    {
        if (event != tarn::mox::POLLER_READABLE) return true;
        // Announcements arrive on the middleware's thread while the test thread reads the results,
        // so both sides take this lock.
        std::lock_guard<std::mutex> lock(mutex_);
        ++announced_;
        // Returning without a read leaves the message in the socket, which must lead to another
        // announcement.
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        // Dropping starts only after a first payload has been read, so the probe that proves the
        // connection is not itself dropped.
        if (discard_ > 0 && !payloads_.empty()) {
            --discard_;
            util::discardFrames(*socket);
            return true;
        }
        zmq::message_t frame;
        // Every announcement must find a whole message waiting.
        if (!util::readFrame(*socket, frame)) {
            ++empty_;
            return true;
        }
        // The first frame is the topic and the second the payload. more() is asked before the
        // second read overwrites the frame.
        if (frame.more() && util::readFrame(*socket, frame)) payloads_.push_back(frame.to_string());
        // Removes any frames left of this message, so the next read starts at a message boundary.
        // One call takes one message, so a burst of 20 depends on repeated announcements.
        util::discardFrames(*socket);
        changed_.notify_all();
        return true;
    }

    bool waitForPayload(const std::string& payload)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before waiting, so a payload that came in earlier is found at
        // once; false means that 5 seconds passed without it.
        return changed_.wait_for(
            lock, 5s, [&] { return std::find(payloads_.begin(), payloads_.end(), payload) != payloads_.end(); });
    }
    std::vector<std::string> payloads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return payloads_;
    }
    int empty()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return empty_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int skip_;
    int discard_;
    int announced_ = 0;
    // Announcements that found nothing to read; the test requires zero.
    int empty_ = 0;
    std::vector<std::string> payloads_;
};

// A message that a handler leaves unread is announced again until it is read,
// without waiting for a later message; one it drops unread goes whole, and the
// next announcement begins with the next message. No announcement finds an
// empty socket.
TEST(WqlMoxTest, UnreadMessagesAreAnnouncedAgain)
{
    struct Case {
        const char* name;
        int skip;
        // Size of the burst sent after the probe. It must exceed discard, or no payload would be
        // left to wait for.
        int messages;
        int discard;
    };
    // In the last case the probe's first announcement is ignored and a later one read; then m0 is
    // dropped, which leaves m1 to m4 expected.
    const Case cases[] = {
        {"reads every message at once", 0, 5, 0},
        {"ignores the first announcement of a single message", 1, 1, 0},
        {"ignores three announcements, then reads a burst", 3, 20, 0},
        {"drops the first two messages of a burst unread", 0, 20, 2},
        {"ignores an announcement, then drops a message of the burst unread", 1, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = wqltest::freePort();
        zmq::context_t context;
        zmq::socket_t pub(context, zmq::socket_type::pub);
        // Unsent messages must not delay the closing of the context at the end of each round.
        pub.set(zmq::sockopt::linger, 0);
        pub.bind("tcp://127.0.0.1:" + std::to_string(port));

        auto mox = std::make_shared<WqlMox>();
        auto reader = std::make_shared<Reader>(c.skip, c.discard);
        const std::string topic = util::createFrame0(util::topicNameHash("T"));
        mox->registerSubscriber(Uri("wql://127.0.0.1:" + std::to_string(port) + "/T"), topic, reader);
        // Slow joiner: a probe goes out until one arrives, then the burst.
        std::vector<std::string> expected;
        for (int attempt = 0; attempt < 250 && reader->payloads().empty(); ++attempt) {
            pub.send(zmq::buffer(topic), zmq::send_flags::sndmore);
            pub.send(zmq::buffer(std::string("probe")));
            std::this_thread::sleep_for(20ms);
        }
        // With announcements skipped, the probe was read only because they came again.
        ASSERT_FALSE(reader->payloads().empty());
        for (int i = 0; i < c.messages; ++i) {
            pub.send(zmq::buffer(topic), zmq::send_flags::sndmore);
            pub.send(zmq::buffer("m" + std::to_string(i)));
            if (i >= c.discard) expected.push_back("m" + std::to_string(i));
        }
        // Messages keep their order, so once the last expected payload is in, the earlier ones
        // have been handled too.
        ASSERT_TRUE(reader->waitForPayload(expected.back()));
        auto got = reader->payloads();
        // How many probes got through depends on timing, so they are taken out. The exact
        // comparison that follows then catches lost, repeated and reordered messages.
        got.erase(std::remove(got.begin(), got.end(), "probe"), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader->empty(), 0);
    }
}

// A middleware destroyed right after a registration, before its poll thread
// handed the subscription over, still shuts down: nothing of the registration
// keeps its ZeroMQ context open.
TEST(WqlMoxTest, DestroyedWhileARegistrationIsUnderWay)
{
    // Nothing publishes at this address, and nothing needs to: a ZeroMQ connect does not wait for
    // its peer.
    const Uri uri("wql://127.0.0.1:" + std::to_string(wqltest::freePort()) + "/T");
    const std::string topic = util::createFrame0(util::topicNameHash("T"));
    auto handler = std::make_shared<Reader>(0);
    // Repeated because the moment of destruction relative to the poll thread's work differs from
    // round to round.
    for (int i = 0; i < 50; ++i) {
        // Declared before the middleware and therefore destroyed after it, so the 5 second limit
        // covers the middleware's destructor.
        tarn::mox::testing::HangGuard guard(5s, "a middleware destroyed during a registration did not shut down");
        auto mox = std::make_shared<WqlMox>();
        // REGISTERED is deliberately not awaited: the scope ends here and destroys the middleware
        // while the handler lives on outside the loop.
        mox->registerSubscriber(uri, topic, handler);
    }
}

}  // namespace
