// The four registration entry points, found by name through the server: what
// they refuse, and what they register.
#include <gtest/gtest.h>

#include "brelif/wql/AsyncPsCmdsImpl.hpp"
#include "brelif/wql/AsyncSaCmdsImpl.hpp"
#include "rr_server_fixture.hpp"
#include "tarn/mox/rr/WqlServer.hpp"

namespace {

using namespace rrtest;
using tarn::mox::rr::RrEntity;

// One row of the table below: `object` is offered to the entry point that `typeName` selects. It
// is held as an RrEntity so that a row can pair a service with the entry point of another
// interface, or hold null.
struct Registration {
    const char* typeName;
    std::shared_ptr<RrEntity> object;
    const char* refusal;  // null: accepted
};

TEST(WqlServerRegistration, EachEntryPointTakesOnlyItsOwnInterface)
{
    // The refused rows pair a synchronous service with an asynchronous name or the reverse, a
    // service of the other command set, or null. A null object is refused with the same text as a
    // service of the wrong interface.
    const std::vector<Registration> cases = {
        {"brelif_AsyncPsCmds", std::make_shared<AsyncPsService>(), nullptr},
        {"brelif_AsyncPsCmds", std::make_shared<PsService>(),
         "Invalid service implementation. Should be: ::brelif::AsyncPsCmds"},
        {"brelif_AsyncPsCmds", nullptr, "Invalid service implementation. Should be: ::brelif::AsyncPsCmds"},
        {"brelif_PsCmds", std::make_shared<PsService>(), nullptr},
        {"brelif_PsCmds", std::make_shared<AsyncPsService>(),
         "Invalid service implementation. Should be: ::brelif::PsCmds"},
        {"brelif_PsCmds", nullptr, "Invalid service implementation. Should be: ::brelif::PsCmds"},
        {"brelif_AsyncSaCmds", std::make_shared<AsyncSaService>(), nullptr},
        {"brelif_AsyncSaCmds", std::make_shared<AsyncPsService>(),
         "Invalid service implementation. Should be: ::brelif::AsyncSaCmds"},
        {"brelif_SaCmds", std::make_shared<SaService>(), nullptr},
        {"brelif_SaCmds", std::make_shared<AsyncSaService>(),
         "Invalid service implementation. Should be: ::brelif::SaCmds"},
        {"brelif_SaCmds", nullptr, "Invalid service implementation. Should be: ::brelif::SaCmds"},
    };
    auto mox = std::make_shared<WqlMox>();
    auto server = mox->createServer(serverUri(wqltest::freePort()));
    // findService is called through this type. The cast of a reference throws std::bad_cast,
    // ending the test, if the server is of another kind.
    auto& wql = dynamic_cast<tarn::mox::rr::WqlServer&>(*server);
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each row: after a refusal, the lookup by name cannot find a service
        // that an earlier row registered. The second row, for example, is refused as "Service1"
        // while "Service0" stays registered.
        const std::string name = "Service" + std::to_string(n++);
        try {
            server->registerService(name, c.object, "brelif", c.typeName);
            EXPECT_EQ(c.refusal, nullptr) << c.typeName << " accepted " << name;
            ASSERT_TRUE(wql.findService(name)) << name;
            EXPECT_EQ(wql.findService(name)->serviceName(), name);
            // Compared with the same text for the SaCmds rows too: adapters of both command sets
            // are expected to give one description.
            EXPECT_EQ(wql.findService(name)->serviceDescription(), brelif::PsCmds::serviceDescription());
        } catch (const tarn::mox::MoxException& e) {
            // An unexpected refusal ends the whole test here, with the thrown message in its
            // output.
            ASSERT_NE(c.refusal, nullptr) << c.typeName << ": " << e.what();
            EXPECT_STREQ(e.what(), c.refusal);
            EXPECT_FALSE(wql.findService(name)) << "refused, yet registered: " << name;
        }
    }
    // A synchronous service is served by the adapter of its asynchronous form.
    server->registerService("Sync", std::make_shared<PsService>(), "brelif", "brelif_PsCmds");
    // The cast gives null both when the name is not registered and when another adapter serves it,
    // so either fails the check.
    EXPECT_TRUE(std::dynamic_pointer_cast<brelif::wql::AsyncPsCmdsImpl>(wql.findService("Sync")));
    server->registerService("SyncSa", std::make_shared<SaService>(), "brelif", "brelif_SaCmds");
    EXPECT_TRUE(std::dynamic_pointer_cast<brelif::wql::AsyncSaCmdsImpl>(wql.findService("SyncSa")));
    // A name registered again is served by the newer service; unregistering ends it.
    auto first = wql.findService("Sync");
    server->registerService("Sync", std::make_shared<AsyncPsService>(), "brelif", "brelif_AsyncPsCmds");
    // `first` still owns the earlier adapter, so the newer one cannot have been allocated at the
    // same address and the comparison of pointers is reliable.
    EXPECT_NE(wql.findService("Sync"), first);
    server->unregisterService("Sync");
    EXPECT_FALSE(wql.findService("Sync"));
    server->unregisterService("Sync");  // nothing left to do
}

TEST(WqlServerRegistration, AnUnknownTypeNameIsRefusedWithTheSymbolItLacks)
{
    auto mox = std::make_shared<WqlMox>();
    auto server = mox->createServer(serverUri(wqltest::freePort()));
    try {
        // The service itself is a valid one, so that the refusal can only come from the type name.
        server->registerService("X", std::make_shared<PsService>(), "brelif", "brelif_NoSuchCmds");
        FAIL() << "registered";
    } catch (const tarn::mox::MoxException& e) {
        EXPECT_NE(std::string(e.what()).find("generated_wql_Server_registerService_brelif_NoSuchCmds"),
                  std::string::npos)
            << e.what();
    }
}

TEST(WqlServerRegistration, AServerRefusesWhatItCannotBind)
{
    auto mox = std::make_shared<WqlMox>();
    const int port = wqltest::freePort();
    auto server = mox->createServer(serverUri(port));
    // `server` has to stay alive up to here, since it is what occupies the port.
    EXPECT_THROW(mox->createServer(serverUri(port)), tarn::mox::MoxException);
    EXPECT_THROW(mox->createServer(Uri("wql://127.0.0.1:" + std::to_string(port) + "/PsCmds")),
                 tarn::mox::MoxException);
}

}  // namespace
