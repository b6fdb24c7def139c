// The DDS entry points of brelif, loaded by name as the middleware does, with
// samples travelling end to end (in one process and between two).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/brelif.hpp"
#include "brelif_samples.hpp"
#include "brelvuskif/MoxTypeTraits.hpp"
#include "brelvuskif/brelvuskif.hpp"
#include "mox/MoxException.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/TestDomain.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

// Creates publishers, subscribers and data entities through PsFactory, which picks the binding by
// the URI or by a flavour name, and checks that samples arrive with the values they were sent
// with. Each delivery test follows one path: a DdsMox, a subscriber, then a publisher on the same
// topic, and a bounded wait until a read gives something. One test leaves the publishing to a
// spawned process instead. Others check the default values of new entities and the exceptions for
// URIs, flavours and middleware instances that do not fit.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using tarn::mox::PsFactory;
using tarn::mox::Uri;

// Checks the condition every 5 ms until it holds or the time is up. Conditions here also store
// what they read, so the caller can inspect the very samples that ended the wait.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check, for a condition that came true during the final sleep.
    return condition();
}

Uri topicUri(int domain, const std::string& name)
{
    return Uri("dds.ps://" + std::to_string(domain) + "/" + name + "_" + std::to_string(::getpid()));
}

const int DOMAIN = tarn::mox::testing::testDomain();
// Given to the publishers whose samples a test waits for; the peer process passes the same pair to
// its own.
const tarn::mox::Mox::Properties NO_ACK_WAIT{{"dds.wait_for_ack.timeout_ms", "0"}};

TEST(BrelifDdsEntryPoints, PsStatusSvTravelsThroughTheLoadedBinding)
{
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri uri = topicUri(DOMAIN, "status");
    auto subscriber = PsFactory<brelif::PsStatusSv>::createSubscriber(mox, uri);
    auto publisher = PsFactory<brelif::PsStatusSv>::createPublisher(mox, uri, {}, NO_ACK_WAIT);
    EXPECT_EQ(publisher->getMox(), mox);
    auto sample = publisher->createDataEntity();
    samples::fill(*sample);
    // Published once and not repeated, so if this sample were lost the wait below would run out.
    publisher->publish(*sample, 0ms);
    std::vector<std::shared_ptr<brelif::PsStatusSv>> got;
    // ASSERT, because got[0] below needs a non-empty vector.
    ASSERT_TRUE(eventually([&] { return !(got = subscriber->read(0)).empty(); }));
    samples::expectSame(*sample, *got[0]);

    // readInstance into the caller's object goes through the model's assignment;
    // for the keyless types it always fails first.
    EXPECT_THROW(subscriber->readInstance(*sample, *got[0]), std::runtime_error);
}

TEST(BrelifDdsEntryPoints, DataEntityIsDefaultValued)
{
    // Needs neither a middleware instance nor a URI, just the flavour name.
    auto entity = PsFactory<brelif::PsStatusSv>::createDataEntity("dds");
    EXPECT_EQ(entity->getPact_length().size(), 0u);
    EXPECT_EQ(entity->getPact_safety_health(), 0);
    EXPECT_FALSE(entity->getLinear_encoders_initialized());
    // The nested structure exists from the start, so it can be used without setting it first.
    EXPECT_EQ(entity->getCommon()->getTimestamp(), 0.0);
}

TEST(BrelifDdsEntryPoints, MostRecentValueOfAnotherType)
{
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri uri = topicUri(DOMAIN, "state");
    auto mrv = PsFactory<brelif::PsFunctionOperationalStateSv>::createMrvSubscriber(mox, uri);
    auto publisher = PsFactory<brelif::PsFunctionOperationalStateSv>::createPublisher(mox, uri, {}, NO_ACK_WAIT);
    for (const char* state : {"starting", "operational"}) {
        auto sample = publisher->createDataEntity();
        sample->setState(state);
        publisher->publish(*sample, 0ms);
    }
    // Earlier rounds may see nothing or still "starting". The size is checked first, which guards
    // latest[0] and also requires that the newer value replaced the older one.
    ASSERT_TRUE(eventually([&] {
        auto latest = mrv->readMostRecent(0ms);
        return latest.size() == 1 && latest[0]->getState() == "operational";
    }));
}

TEST(BrelifDdsEntryPoints, RefusalsLeaveNothingBehind)
{
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri notPubSub("dds.rr://" + std::to_string(DOMAIN) + "/x");
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too: it has to
    // name the whole URI.
    try {
        PsFactory<brelif::PsModeSv>::createPublisher(mox, notPubSub);
        FAIL() << "no exception";
    } catch (const tarn::mox::MoxException& e) {
        EXPECT_EQ(std::string(e.what()), "Uri " + notPubSub.string() + " is not DDS PubSub profile");
    }
    // A middleware instance of another flavour is refused, not cast blindly.
    auto other = std::make_shared<tarn::mox::Mox>();
    EXPECT_THROW(PsFactory<brelif::PsModeSv>::createSubscriber(other, topicUri(DOMAIN, "mode")),
                 tarn::mox::MoxException);
    EXPECT_THROW(PsFactory<brelif::PsModeSv>::createDataEntity("nosuchflavour"), tarn::mox::MoxException);
    // wql entry points take the middleware last: never called through this factory.
    EXPECT_THROW(PsFactory<brelif::PsModeSv>::createPublisher(mox, Uri("wql://127.0.0.1:5999/mode")),
                 tarn::mox::MoxException);
}

TEST(BrelvuskifDdsEntryPoints, TrackSvTravelsThroughItsOwnBinding)
{
    using Factory = PsFactory<brelvuskif::TrackSv>;
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri uri = topicUri(DOMAIN, "track");
    auto mrv = Factory::createMrvSubscriber(mox, uri);
    auto publisher = Factory::createPublisher(mox, uri, {}, NO_ACK_WAIT);
    // Comes from the factory, not from the publisher, which accepts it all the same. Its defaults
    // are checked before any value is set.
    auto sample = Factory::createDataEntity("dds");
    EXPECT_EQ(sample->getState(), "");
    EXPECT_EQ(sample->getCommon()->getTimestamp(), 0.0);
    sample->setState("TRACKING");
    sample->getCommon()->setTimestamp(12.5);
    sample->setTarget_alt(45);
    // 12.5 and 179.5 are exact in binary, so the received values can be compared with plain
    // equality.
    sample->setCurrent_az(179.5);
    publisher->publish(*sample, 0ms);
    std::vector<std::shared_ptr<brelvuskif::TrackSv>> got;
    ASSERT_TRUE(eventually([&] { return !(got = mrv->readMostRecent(0ms)).empty(); }));
    EXPECT_EQ(got[0]->getState(), "TRACKING");
    EXPECT_EQ(got[0]->getCommon()->getTimestamp(), 12.5);
    EXPECT_EQ(got[0]->getTarget_alt(), 45);
    EXPECT_EQ(got[0]->getCurrent_az(), 179.5);

    const Uri notPubSub("wql.ps://" + std::to_string(DOMAIN) + "/track");
    EXPECT_THROW(PsFactory<brelvuskif::SiteData>::createPublisher(mox, notPubSub), tarn::mox::MoxException);
}

// Starts the peer process; stops it (SIGTERM) and reaps it when destroyed,
// killing it when it has not ended within 5 s.
class Peer {
public:
    explicit Peer(const std::string& uri)
    {
        // A local copy, since argv needs a writable char pointer. The peer insists on exactly one
        // argument, the URI, and the list has to end with a null pointer.
        std::string path = BRELIF_DDS_PEER;
        char* argv[] = {path.data(), const_cast<char*>(uri.c_str()), nullptr};
        // posix_spawn returns its error instead of setting errno, and pid_ has no dependable value
        // after a failure, hence the reset to -1.
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Peer()
    {
        // Must stay ahead of the kill: a pid of -1 would send SIGTERM to every process this one
        // may signal, and 0 to its own process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        EXPECT_TRUE(tarn::mox::testing::reapWithin(pid_, 5s, status)) << "the peer did not end on SIGTERM";
    }
    bool started() const { return pid_ > 0; }

private:
    // Positive only while this object has a child to stop and reap. A Peer must not be copied, or
    // two destructors would signal and reap the same process.
    pid_t pid_ = -1;
};

TEST(BrelifDdsEntryPoints, SamplesCrossProcesses)
{
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const Uri uri = topicUri(DOMAIN, "twoprocess");
    auto subscriber = PsFactory<brelif::PsStatusSv>::createSubscriber(mox, uri);
    // Declared after the subscriber and so destroyed before it, also when an ASSERT below leaves
    // the test early.
    Peer peer(uri.string());
    ASSERT_TRUE(peer.started());
    std::vector<std::shared_ptr<brelif::PsStatusSv>> got;
    // Longer than the default because the peer has to start first, yet shorter than the roughly 20
    // s (1000 samples, 20 ms apart) for which it publishes.
    ASSERT_TRUE(eventually([&] { return !(got = subscriber->read(0)).empty(); }, 15000ms));
    auto sent = PsFactory<brelif::PsStatusSv>::createDataEntity("dds");
    samples::fill(*sent);  // as the peer fills every sample
    samples::expectSame(*sent, *got[0]);
}

}  // namespace
