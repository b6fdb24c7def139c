// The two time-outs of a call: the client's call time-out (a reply-time QoS,
// or "wql.rr.callTimeoutSec"), checked once a second and at every heartbeat
// request, and the wait of a synchronous call (the reply-time QoS only).
#include <gtest/gtest.h>

#include <dirent.h>

#include "rr_client_fixture.hpp"

namespace {

using namespace rrtest;

// Threads of this process.
std::size_t threadCount()
{
    // Linux keeps one directory per thread under /proc/self/task. Names starting with a dot are
    // "." and "..", and are not counted. The result is 0 if the directory cannot be opened.
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// Rounds down, so 999.9 ms counts as 999 and a lower bound of 1000 is really met.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(RrClientTimeout, WithoutACallTimeOutRequestsNeverExpire)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    struct Case {
        const char* name;
        Properties properties;
    };
    // For the last case, 2147484 s are 2147484000 ms, just above the largest 32-bit signed value,
    // 2147483647; one second less would still fit.
    const Case cases[] = {
        {"property unset", {}},
        {"property 0", {{"wql.rr.callTimeoutSec", "0"}}},
        {"property negative", {{"wql.rr.callTimeoutSec", "-1"}}},
        // Too many seconds to count in milliseconds: no time-out, rather than
        // a product that overflows into one that expires at once.
        {"property too large", {{"wql.rr.callTimeoutSec", "9223372036854775807"}}},
        {"property just too large", {{"wql.rr.callTimeoutSec", "2147484"}}},
    };
    // Keeps all clients alive to the end: one destroyed early would take its thread along and
    // upset the counts.
    std::vector<std::unique_ptr<brelif::PsCmdsAsync>> clients;
    std::vector<tarn::mox::future<std::string>> calls;
    for (const auto& c : cases) {
        // Taken anew for each client, after the middleware and server exist, so that the
        // difference is this client's threads alone.
        const std::size_t before = threadCount();
        clients.push_back(makeClient<brelif::PsCmdsAsync>(mox, server.uri(), {}, c.properties));
        EXPECT_EQ(threadCount(), before + 1) << c.name << ": the continuation thread only, no time-out task";
        calls.push_back(clients.back()->PowerOn());
    }
    std::this_thread::sleep_for(1500ms);  // more than a check period and a heartbeat request
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_FALSE(calls[i].is_ready()) << cases[i].name;
}

TEST(RrClientTimeout, CallTimeOutFromThePropertyFailsTheCallWithinOnePeriod)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    // Counted once the middleware and server are up, so that their threads are not taken for the
    // client's.
    const std::size_t before = threadCount();
    auto client = makeClient<brelif::PsCmdsSync>(mox, server.uri(), {}, {{"wql.rr.callTimeoutSec", "1"}});
    EXPECT_EQ(threadCount(), before + 2) << "the continuation thread and the time-out task";
    const auto start = Clock::now();
    // Without a reply-time QoS the synchronous wait sets no limit of its own, so this time-out
    // comes from the periodic check. It falls due after 1 s and is noticed up to 1 s later, about
    // 2 s at most.
    EXPECT_EQ(outcomeOf([&] { return client->PowerOn(); }), (Outcome{"TimeoutException", "timeout"}));
    const auto elapsed = msSince(start);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LE(elapsed, 3000) << "one check period after the time-out, and some room for a busy machine";
}

TEST(RrClientTimeout, ReplyTimeOfZeroExpiresEveryRequestAtTheNextCheck)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    // The two values tell the sources apart: had the 60 s won, the call would still be open after
    // 2500 ms. A reply time of 0 expires at once, unlike a property of 0, which turns the time-out
    // off.
    auto client = makeClient<brelif::PsCmdsAsync>(mox, server.uri(), replyTime(0ms), {{"wql.rr.callTimeoutSec", "60"}});
    auto call = client->PowerOn();
    EXPECT_EQ(settled(call, 2500ms), (Outcome{"TimeoutException", "timeout"})) << "the QoS wins over the property";

    ClientLog log;
    auto sync = makeClient<brelif::PsCmdsSync>(mox, server.uri(), replyTime(0ms));
    const auto start = Clock::now();
    EXPECT_EQ(outcomeOf([&] { return sync->PowerOff(); }), (Outcome{"TimeoutException", "timeout"}));
    EXPECT_LT(msSince(start), 500) << "a synchronous call does not wait at all";
    // Two requests are read, the asynchronous PowerOn and the synchronous PowerOff.
    ASSERT_TRUE(server.next()) << "but its request went out";
    ASSERT_TRUE(server.next());
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL), 0u) << "a time-out is not logged";
}

TEST(RrClientTimeout, SynchronousCallEndsAtItsReplyTimeAndTheLateReplyIsConsumed)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    auto client = makeClient<brelif::PsCmdsSync>(mox, server.uri(), replyTime(500ms));
    ClientLog log;
    // The server answers 1500 ms after it takes the request, a second after the 500 ms reply time
    // is over.
    server.serve([](const Received& r) -> std::optional<std::string> {
        std::this_thread::sleep_for(1500ms);
        return completedReply<pb::PsCmds_Reply>(r.payload<pb::PsCmds_Request>().data(), "late").SerializeAsString();
    });
    const auto start = Clock::now();
    EXPECT_EQ(outcomeOf([&] { return client->PowerOn(); }), (Outcome{"TimeoutException", "timeout"}));
    const auto elapsed = msSince(start);
    EXPECT_GE(elapsed, 500);
    // Below 1500 ms the reply cannot have come yet, so the caller was released by its own wait.
    EXPECT_LT(elapsed, 1500);
    // The call ends at about 500 ms, so this sleep lasts until about 1800 ms, some 300 ms past the
    // reply.
    std::this_thread::sleep_for(1300ms);  // the late reply arrives meanwhile
    server.stop();
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL), 0u) << "dropped or used, never reported";
}

TEST(RrClientTimeout, ReplyAfterTheTimeOutIsDroppedWithoutALog)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    auto client = makeClient<brelif::PsCmdsAsync>(mox, server.uri(), replyTime(0ms));
    // ClientLog leaves TRACE out, but only a TRACE line shows that the late reply was read.
    pstest::Log4cplusCapture log("qar.mox.wql.client", log4cplus::TRACE_LOG_LEVEL);
    auto call = client->PowerOn();
    const auto request = server.next();
    ASSERT_TRUE(request);
    // The answer is sent only after the time-out has settled the call, so it is late whatever the
    // timing.
    EXPECT_EQ(settled(call, 2500ms).kind, "TimeoutException");
    server.answer(*request, psReply(0, "too late"));
    const auto deadline = Clock::now() + 5s;
    // No future reports a dropped reply, so the log is polled, for 5 s at most.
    while (log.count(log4cplus::TRACE_LOG_LEVEL, "Wql ClientAsync: Got topicId") == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(log.count(log4cplus::TRACE_LOG_LEVEL, "Wql ClientAsync: Got topicId"), 1u) << "the late reply was read";
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL), 0u) << "and dropped without a report";
}

}  // namespace
