// Regression tests of faults mended in the server: set points kept by a
// service after its command returned, replies outstanding while their service
// is unregistered, their server stops or the registration's middleware pointer
// goes, a flood of malformed requests, and continuations handed to a server
// that has stopped.
#include <gtest/gtest.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "mox/rr/detail/ReplyExecutor.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/testing/RateLimitBound.hpp"
#include "mox/testing/StderrCapture.hpp"
#include "rr_server_fixture.hpp"
#include "rr_command_calls.hpp"
#include "rr_scripted_client.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/rr/ServerContext.hpp"
#include "tarn/mox/rr/WqlServer.hpp"

namespace {

using namespace rrtest;
using tarn::mox::future;
using tarn::mox::promise;

TEST(WqlServerFaults, SetPointsKeptByAServiceOutliveTheRequest)
{
    ServedFixture f;
    auto client = f.client<brelif::PsCmdsSync>("PsCmds");
    EXPECT_EQ(client->SetMirrorPosition(psPoints(1)), "SetMirrorPosition(abs;1,2,3,4,5,6,)");
    EXPECT_EQ(client->SetLegPosition(psPoints(9)), "SetLegPosition(abs;9,2,3,4,5,6,)");
    // Read after the requests are gone: each kept argument still holds its values.
    std::lock_guard<std::mutex> lock(f.ps->kept.mutex);
    ASSERT_EQ(f.ps->kept.ps.size(), 2u);
    EXPECT_EQ(describe(f.ps->kept.ps[0]), "abs;1,2,3,4,5,6,");
    EXPECT_EQ(describe(f.ps->kept.ps[1]), "abs;9,2,3,4,5,6,");
    EXPECT_EQ(f.ps->kept.ps[0]->clone()->getSetpoint_vector()[0], 1);
}

// A service whose PowerOn waits for the test to complete it.
struct Held {
    std::mutex mutex;
    std::vector<std::shared_ptr<promise<std::string>>> promises;

    AsyncAnswer::Function answer()
    {
        return [this](const std::string&) {
            auto p = std::make_shared<promise<std::string>>();
            std::lock_guard<std::mutex> lock(mutex);
            promises.push_back(p);
            return p->get_future();
        };
    }
    bool arrived(std::size_t n)
    {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (promises.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void completeAll(const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& p : promises) p->set_value(value);
        promises.clear();
    }
};

// Whether the memory at `address` is freed, where AddressSanitizer can tell
// (it keeps freed memory poisoned for a while); elsewhere true.
bool freedWhereVisible(const void* address)
{
#if defined(__SANITIZE_ADDRESS__)
    return __asan_address_is_poisoned(address) != 0;
#else
    (void)address;
    return true;
#endif
}

// The reply goes out after the adapter that served the request is freed: a
// continuation that reached the server through the adapter would read freed
// memory, which the AddressSanitizer build reports.
TEST(WqlServerFaults, AReplyOutstandingWhileItsServiceIsUnregisteredStillGoesOut)
{
    ServedFixture f;
    Held held;
    f.ps->answer = held.answer();
    auto server = std::dynamic_pointer_cast<tarn::mox::rr::WqlServer>(f.server);
    ASSERT_TRUE(server);
    // Its address only: a weak pointer would keep its memory allocated.
    const void* adapter = server->findService("PsCmds").get();
    ASSERT_NE(adapter, nullptr);
    auto client = f.client<brelif::PsCmdsAsync>("PsCmds");
    auto call = client->PowerOn();
    ASSERT_TRUE(held.arrived(1));
    std::weak_ptr<AsyncPsService> service = f.ps;
    f.server->unregisterService("PsCmds");
    f.ps.reset();
    // The server thread may still be on its way out of the dispatch that
    // created the promise; past that, nothing may hold the service.
    EXPECT_TRUE(tarn::mox::testing::eventually([&] { return service.expired(); }))
        << "the adapter's continuation keeps the service";
    EXPECT_TRUE(freedWhereVisible(adapter)) << "the adapter's memory outlives it: a read of it would go unseen";
    held.completeAll("after unregistering");
    EXPECT_EQ(settled(call), value("after unregistering"));
}

TEST(WqlServerFaults, AReplyOutstandingWhenTheServerStopsIsDropped)
{
    ServedFixture f;
    Held held;
    f.ps->answer = held.answer();
    auto client = f.client<brelif::PsCmdsAsync>("PsCmds", replyTime(std::chrono::seconds(30)));
    auto call = client->PowerOn();
    ASSERT_TRUE(held.arrived(1));
    f.server.reset();  // stops the server with the reply outstanding
    // Completing the future now hands the continuation to a pool whose thread
    // has gone: the reply is dropped, and the service's completion unharmed.
    EXPECT_NO_THROW(held.completeAll("too late"));
    EXPECT_EQ(settled(call, std::chrono::seconds(10)), (Outcome{"MoxException", "Client disconnected"}));
}

TEST(WqlServerFaults, TheServerContextOwnsItsMiddlewareInstance)
{
    ServedFixture f;
    auto server = std::dynamic_pointer_cast<tarn::mox::rr::WqlServer>(f.server);
    ASSERT_TRUE(server);
    auto* entry = reinterpret_cast<tarn::mox::entry::wql::RegisterService*>(
        tarn::mox::findEntryPoint("wql", "brelif", "Server_registerService", "brelif_AsyncPsCmds"));
    std::weak_ptr<tarn::mox::Mox> gone;
    {
        // The caller's pointer goes at once after the registration.
        std::shared_ptr<tarn::mox::Mox> passed = std::make_shared<WqlMox>();
        gone = passed;
        entry(*server, f.ps, "Owned", nullptr, passed);
    }
    f.ps->answer = [](const std::string&) {
        auto* context = tarn::mox::rr::ServerContextProvider::getInstance();
        return ready(std::string(context != nullptr && context->getMox() ? "has its middleware" : "lost it"));
    };
    auto client = f.client<brelif::PsCmdsSync>("Owned");
    EXPECT_EQ(client->PowerOn(), "has its middleware");
    EXPECT_FALSE(gone.expired());
    server->unregisterService("Owned");
}

// A client that sends nothing but malformed requests: those the server drops
// are logged within a rate limit, those it answers with code 4 are not logged,
// and the protobuf runtime writes nothing to standard error.
TEST(WqlServerFaults, AFloodOfMalformedRequestsLogsABoundedNumberOfLines)
{
    ServedFixture f;
    ScriptedClient client{f.port};
    pstest::Log4cplusCapture log("qar.mox", log4cplus::INFO_LOG_LEVEL);
    pstest::StderrCapture stderrCapture;
    const std::string topic = ScriptedClient::topic("PsCmds");
    const std::string header = ScriptedClient::header(1, 0xa6fcbde4u);
    constexpr int ROUNDS = 250;
    const auto start = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        client.send({topic, header, ""});                          // no request: code 4
        client.send({topic, header, std::string("\x0a\x00", 2)});  // no call: code 4
        client.send({topic.substr(0, 7), header, std::string()});  // dropped
        client.send({topic, "\xff\xff", std::string()});           // dropped
    }
    pb::PsCmds_Request powerOn;
    powerOn.mutable_header();
    powerOn.mutable_data()->mutable_poweron();
    client.send({topic, ScriptedClient::header(2, 0xa6fcbde4u), powerOn.SerializeAsString()});
    int invalid = 0;
    bool served = false;
    while (!served) {
        const auto reply = client.receive();
        ASSERT_TRUE(reply && reply->size() == 3) << "the server answers every request it reads";
        pb::PsCmds_Reply answer;
        ASSERT_TRUE(answer.ParseFromString((*reply)[2]));
        invalid += answer.header().code() == tarn::mox::wql::rr::INVALID_REQUEST;
        served = answer.header().code() == tarn::mox::wql::rr::COMPLETED;
    }
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(invalid, 2 * ROUNDS);
    EXPECT_LE(log.lines().size(), pstest::rateLimitBound(2, elapsed)) << "the server's limit and protobuf's";
    EXPECT_EQ(log.lines().front().text, "WqlServer dropped a message whose topic frame has 7 bytes")
        << "the first as it came";
    EXPECT_EQ(stderrCapture.text().find("libprotobuf"), std::string::npos);
}

TEST(WqlServerFaults, AContinuationHandedToAStoppedServerIsDroppedNotThrown)
{
    bool ran = false;
    auto pool = std::make_shared<tarn::mox::rr::detail::pollable_thread_pool>([] {});
    tarn::mox::rr::detail::ReplyExecutor executor(pool);
    pool->close();
    EXPECT_NO_THROW(executor.submit([&] { ran = true; }));
    EXPECT_FALSE(pool->try_executing_one());
    EXPECT_FALSE(ran);
}

}  // namespace
