// Creation and close of the command clients: from every thread (the caller's,
// the client's own continuation thread, the middleware's poll thread), while
// commands are under way, and destruction without close.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "mox/testing/PollThreadHolder.hpp"
#include "mox/testing/RecordingTracer.hpp"
#include "rr_client_fixture.hpp"
#include "tarn/mox/util/WqlFrames.hpp"

namespace {

using namespace rrtest;

// Gives each test its own middleware and server. Clients held as locals of a test are destroyed
// before both.
class RrClientLifecycle : public ::testing::Test {
protected:
    std::shared_ptr<WqlMox> mox_ = std::make_shared<WqlMox>();
    ScriptedServer server_;
};

TEST_F(RrClientLifecycle, AfterCloseEveryCommandIsRefused)
{
    auto sync = makeClient<brelif::PsCmdsSync>(mox_, server_.uri());
    auto async = makeClient<brelif::SaCmdsAsync>(mox_, server_.uri("SaCmds"));
    sync->close();
    sync->close();  // does nothing
    async->close();
    // Set up after the closes, so that it records only the refused calls below.
    tracetest::RecordingTracing tracing;
    ClientLog log;
    const Outcome closed{"IllegalStateException", "ClientAsync closed"};
    EXPECT_EQ(outcomeOf([&] { return sync->GetStateFunction(); }), closed);
    EXPECT_EQ(outcomeOf([&] { return async->GetStateFunction().get(); }), closed);
    EXPECT_EQ(outcomeOf([&] { return async->asyncConnect(), std::string(); }), closed);
    // Three refusals are logged, two commands and one asyncConnect, but only the commands open a
    // span, hence two spans below.
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "ClientAsync closed"), 3u);
    EXPECT_EQ(tracing.provider().spans().size(), 2u) << "a command opens its span before it is refused";
    // The refusals happen before anything is sent: no request reaches the server.
    EXPECT_FALSE(server_.next(100ms));
}

TEST_F(RrClientLifecycle, CloseFailsTheOutstandingCalls)
{
    auto async = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto sync = makeClient<brelif::PsCmdsSync>(mox_, server_.uri());
    ClientLog log;
    auto a = async->PowerOn();
    auto b = async->Stop();
    // A synchronous command blocks its caller, so it needs a thread of its own while this one
    // closes the client.
    auto blocked = std::async(std::launch::async, [&] { return outcomeOf([&] { return sync->PowerOff(); }); });
    // All three requests must have arrived before the close, or one of them could be refused
    // instead of cancelled.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server_.next());
    async->close();
    EXPECT_EQ(settled(a), (Outcome{"MoxException", "Client disconnected"}));
    EXPECT_EQ(settled(b), (Outcome{"MoxException", "Client disconnected"}));
    // Two, not three: each client counts its own requests, and the synchronous call stays pending
    // until its own client is closed.
    EXPECT_TRUE(log.contains(log4cplus::INFO_LOG_LEVEL, "qar.mox.wql.client", "Cancel 2 pending requests. "));
    sync->close();
    ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(blocked.get(), (Outcome{"MoxException", "Client disconnected"}));
}

TEST_F(RrClientLifecycle, ContinuationsRunOnTheClientsThreadWhichMayCloseIt)
{
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    std::promise<std::thread::id> ranOn;
    auto continued = client->PowerOn().then([&](tarn::mox::future<std::string> reply) {
        // Records the thread before closing, so that the test learns it whatever close() does.
        ranOn.set_value(std::this_thread::get_id());
        client->close();  // joins nothing of its own thread
        return reply.get();
    });
    const auto request = server_.next();
    ASSERT_TRUE(request);
    server_.answer(*request, psReply(0, "done"));
    // The continuation still returns the reply after closing the client, because the future it was
    // given is already settled.
    EXPECT_EQ(settled(continued), value("done")) << "a close from the client's own continuation waited on itself";
    const auto thread = ranOn.get_future().get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(outcomeOf([&] { return client->PowerOn().get(); }).text, "ClientAsync closed");
}

TEST_F(RrClientLifecycle, DestroyedInItsOwnContinuation)
{
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto pending = client->Stop();
    std::promise<void> destroyed;
    auto continued = client->PowerOn().then([&](tarn::mox::future<std::string> reply) {
        // Runs the client's destructor on the client's own continuation thread, with Stop still
        // unanswered; that destruction is what fails `pending`.
        client.reset();
        destroyed.set_value();
        return reply.get();
    });
    std::optional<Received> requests[2] = {server_.next(), server_.next()};
    ASSERT_TRUE(requests[0] && requests[1]);
    // PowerOn was called second and carries id 1. Choosing by id keeps the test independent of the
    // order of arrival.
    const Received& powerOn = requests[0]->id() == 1 ? *requests[0] : *requests[1];
    server_.answer(powerOn, psReply(0, "last"));
    ASSERT_EQ(destroyed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(settled(continued), value("last"));
    EXPECT_EQ(settled(pending), (Outcome{"MoxException", "Client disconnected"}));
}

TEST_F(RrClientLifecycle, ClosedFromAConnectionListenerOnThePollThread)
{
    ScriptedServer later(wqltest::freePort(), false);  // the connection comes after the listener
    auto client = makeClient<brelif::PsCmdsSync>(mox_, later.uri());
    std::promise<std::chrono::milliseconds> closing;
    // The listener may be called again, for instance when the connection goes down, and a second
    // set_value on the promise would throw. exchange returns the old value, so only the first call
    // goes on.
    std::atomic<bool> once{false};
    auto registration = client->registerConnectionListener([&](bool) {
        if (once.exchange(true)) return;
        const auto start = Clock::now();
        client->close();  // no wait for an event that this very thread delivers
        closing.set_value(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    });
    // Fetched before the server opens, since from then on the poll thread may fulfil the promise
    // at any time.
    auto future = closing.get_future();
    later.open();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_LT(future.get(), 1000ms);
    EXPECT_EQ(outcomeOf([&] { return client->PowerOn(); }).text, "ClientAsync closed");
}

// A command that starts while close() runs is either failed by that close or
// refused; none stays pending for ever.
TEST_F(RrClientLifecycle, CommandsRacingACloseNeverHang)
{
    for (int round = 0; round < 20; ++round) {
        auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
        std::atomic<bool> go{false};
        std::vector<std::thread> callers;
        // Sized before the threads start and never resized, so each thread can hold a reference to
        // its own inner vector and fill it without a lock.
        std::vector<std::vector<tarn::mox::future<std::string>>> calls(4);
        for (auto& mine : calls) {
            callers.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (;;) {
                    try {
                        mine.push_back(client->PowerOn());
                    } catch (const tarn::mox::IllegalStateException&) {
                        // The refusal is a caller's only way out of its loop, so the joins below
                        // return only if close() makes later commands fail.
                        return;
                    } catch (const tarn::mox::MoxException&) {
                        std::this_thread::yield();  // the send queue is full: sending never waits
                    }
                }
            });
        }
        go = true;
        // Shifts the moment of the close: 1 ms in round 0, up to 5 ms in round 4, then 1 ms again
        // in round 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 5));
        client->close();
        // The vectors may be read only after the join, as the callers append to them until they
        // are refused.
        for (auto& t : callers) t.join();
        for (auto& mine : calls) {
            for (auto& call : mine) {
                // The server answers nothing here, so every accepted call can end in one way only.
                // A call that slipped past the close would show up as "unsettled".
                ASSERT_EQ(settled(call, 2000ms), (Outcome{"MoxException", "Client disconnected"})) << "round " << round;
            }
        }
    }
}

TEST_F(RrClientLifecycle, DestroyedWithoutCloseFailsTheOutstandingCalls)
{
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto a = client->PowerOn();
    auto b = client->SetActuationMode(brelif::mirrorpos);
    client.reset();
    EXPECT_EQ(settled(a, 1000ms), (Outcome{"MoxException", "Client disconnected"}));
    // Attached after the client is gone: runs at once, here, not on a thread
    // that no longer exists.
    std::thread::id ranOn;
    auto continued = b.then([&](tarn::mox::future<std::string> f) {
        ranOn = std::this_thread::get_id();
        return f.get();
    });
    // No wait here: the continuation must have run inside then() itself.
    ASSERT_TRUE(continued.is_ready());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(outcomeOf([&] { return continued.get(); }), (Outcome{"MoxException", "Client disconnected"}));
}

// Keeps the poll thread from doing anything else, from its REGISTERED event on.
void holdPollThread(WqlMox& mox, const Uri& uri, std::unique_ptr<zmq::socket_t>& dealer,
                    std::shared_ptr<wqltest::PollThreadHolder>& holder)
{
    // Dealer and holder go back through the parameters because ASSERT_TRUE needs a function
    // returning void, and because the caller must keep the socket and release the holder.
    dealer = mox.createDealer();
    // The 8 s are longer than the 5 s after which CreationFailsWhenTheRegistrationNeverComes
    // expects a creation to give up.
    holder = std::make_shared<wqltest::PollThreadHolder>(8s);
    mox.registerClient(tarn::mox::util::getSocketIdentity(*dealer), uri, holder, {});
    // Returns only once the poll thread is inside the holder; before that it could still serve
    // other clients.
    ASSERT_TRUE(holder->waitEntered(5s));
}

TEST_F(RrClientLifecycle, AFullSendQueueFailsTheCallAtOnce)
{
    // Created before the poll thread is held, because creation itself waits for a registered
    // event.
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    std::unique_ptr<zmq::socket_t> dealer;
    std::shared_ptr<wqltest::PollThreadHolder> holder;
    holdPollThread(*mox_, server_.uri(), dealer, holder);
    ClientLog log;
    std::vector<tarn::mox::future<std::string>> sent;
    Outcome refused;
    // Ends at the first refusal; the bound of 10000 keeps the loop finite if none comes.
    for (int i = 0; i < 10000 && refused.kind.empty(); ++i) {
        try {
            sent.push_back(client->PowerOn());
        } catch (const tarn::mox::MoxException& e) {
            refused = {"MoxException", e.what()};
        }
    }
    EXPECT_EQ(refused, (Outcome{"MoxException", "Failed to send request, send queue full."}));
    EXPECT_GE(sent.size(), 1000u) << "the queue holds a thousand at least";
    // Code 11 is EAGAIN on Linux; the message text is asked of ZeroMQ instead of being written
    // out.
    EXPECT_TRUE(log.contains(
        log4cplus::ERROR_LOG_LEVEL, "qar.mox.wql.client",
        "ClientAsync sending first fragment (topicIdFrame) failed: code:11 msg:" + std::string(zmq_strerror(EAGAIN))));
    // Released before the close, since close() on another thread relies on an event that the poll
    // thread delivers.
    holder->release();
    client->close();
    for (auto& call : sent) ASSERT_EQ(settled(call, 2000ms).kind, "MoxException");
}

TEST_F(RrClientLifecycle, CreationFailsWhenTheRegistrationNeverComes)
{
    std::unique_ptr<zmq::socket_t> dealer;
    std::shared_ptr<wqltest::PollThreadHolder> holder;
    holdPollThread(*mox_, server_.uri(), dealer, holder);

    ClientLog log;
    const auto start = Clock::now();
    EXPECT_EQ(outcomeOf([&] { return makeClient<brelif::PsCmdsSync>(mox_, server_.uri()), std::string(); }),
              (Outcome{"MoxException", "ClientAsyncImpl did not receive registered event"}));
    const auto waited = Clock::now() - start;
    // Creation must wait its full five seconds; the upper bound leaves two more for a busy
    // machine.
    EXPECT_GE(waited, 5000ms);
    EXPECT_LT(waited, 7000ms);
    EXPECT_TRUE(log.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.wql.client",
                             "ClientAsyncImpl did not receive registered event"));
    holder->release();
    // The middleware serves the next client as usual.
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto call = client->PowerOn();
    const auto request = server_.next();
    ASSERT_TRUE(request);
    server_.answer(*request, psReply(0, "served"));
    EXPECT_EQ(settled(call), value("served"));
}

TEST_F(RrClientLifecycle, UnusableUrisAreRefusedByTheEntryPoints)
{
    // In turn: a scheme without the request-reply part, a wildcard host that no client can connect
    // to, an empty topic, and the scheme of another transport.
    for (const char* text :
         {"wql://127.0.0.1:5700/PsCmds", "wql.rr://*:5700/PsCmds", "wql.rr://127.0.0.1:5700/", "dds.rr://0/PsCmds"}) {
        const auto outcome = outcomeOf([&] { return makeClient<brelif::PsCmdsAsync>(mox_, Uri(text)), std::string(); });
        EXPECT_EQ(outcome.kind, "MoxException") << text;
        // rfind with position 0 tests for a prefix only; the reason after the colon is left open.
        EXPECT_EQ(outcome.text.rfind("Uri " + std::string(text) + " is not usable: ", 0), 0u) << outcome.text;
    }
}

}  // namespace
