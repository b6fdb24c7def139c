// The command clients against the command servers of this library, in one
// process: every command of both services, synchronous and asynchronous
// services, command failures, and what the server answers by itself.
#include <gtest/gtest.h>

#include <functional>

#include "kivif/KivException.hpp"
#include "rr_server_fixture.hpp"
#include "rr_command_calls.hpp"

namespace {

using namespace rrtest;

template <typename Sync>
using SyncCall = std::function<std::string(Sync&)>;

// One command in both client forms. RRTEST_CALLS fills the first two members from the same name
// and arguments, so both calls must give the same text.
struct PsCase {
    SyncCall<brelif::PsCmdsSync> call;
    std::function<tarn::mox::future<std::string>(brelif::PsCmdsAsync&)> async;
    std::string seen;  // the call as the service saw it
};

struct SaCase {
    SyncCall<brelif::SaCmdsSync> call;
    std::function<tarn::mox::future<std::string>(brelif::SaCmdsAsync&)> async;
    std::string seen;
};

// One row per PsCmds command. The text shows that arguments arrive whole: legpos as 2, and the
// points with their abs mark and six values in order. A new command needs a row here to be
// covered.
std::vector<PsCase> psCases()
{
    return {{RRTEST_CALLS(PowerOn), "PowerOn"},
            {RRTEST_CALLS(PowerOff), "PowerOff"},
            {RRTEST_CALLS(SetMirrorPosition, psPoints()), "SetMirrorPosition(abs;1,2,3,4,5,6,)"},
            {RRTEST_CALLS(EnableFunction), "EnableFunction"},
            {RRTEST_CALLS(Stop), "Stop"},
            {RRTEST_CALLS(DisableFunction), "DisableFunction"},
            {RRTEST_CALLS(InitFunction), "InitFunction"},
            {RRTEST_CALLS(SetActuationMode, brelif::legpos), "SetActuationMode(2)"},
            {RRTEST_CALLS(DegradedModeOn), "DegradedModeOn"},
            {RRTEST_CALLS(DegradedModeOff), "DegradedModeOff"},
            {RRTEST_CALLS(SetLegPosition, psPoints()), "SetLegPosition(abs;1,2,3,4,5,6,)"},
            {RRTEST_CALLS(GetStateFunction), "GetStateFunction"},
            {RRTEST_CALLS(InitLinearEncoders), "InitLinearEncoders"}};
}

// As psCases(), with arguments that differ from those: a shape of two values, relative leg
// positions (rel;7,) and mirrorpos, which arrives as 1.
std::vector<SaCase> saCases()
{
    return {{RRTEST_CALLS(SetMirrorShape, shape()), "SetMirrorShape(0.5,1.5,)"},
            {RRTEST_CALLS(SetLegPosition, legs()), "SetLegPosition(rel;7,)"},
            {RRTEST_CALLS(PowerOn), "PowerOn"},
            {RRTEST_CALLS(PowerOff), "PowerOff"},
            {RRTEST_CALLS(Stop), "Stop"},
            {RRTEST_CALLS(SetActuationMode, brelif::mirrorpos), "SetActuationMode(1)"},
            {RRTEST_CALLS(DegradedModeOn), "DegradedModeOn"},
            {RRTEST_CALLS(DegradedModeOff), "DegradedModeOff"},
            {RRTEST_CALLS(EnableFunction), "EnableFunction"},
            {RRTEST_CALLS(DisableFunction), "DisableFunction"},
            {RRTEST_CALLS(InitFunction), "InitFunction"},
            {RRTEST_CALLS(GetStateFunction), "GetStateFunction"}};
}

// The synchronous clients call the services named ...Sync and the asynchronous ones the others, so
// each row runs once through each kind of service.
TEST(WqlServerEndToEnd, EveryCommandOfBothServicesSyncAndAsync)
{
    ServedFixture f;
    auto psSync = f.client<brelif::PsCmdsSync>("PsCmdsSync");
    auto psAsync = f.client<brelif::PsCmdsAsync>("PsCmds");
    auto saSync = f.client<brelif::SaCmdsSync>("SaCmdsSync");
    auto saAsync = f.client<brelif::SaCmdsAsync>("SaCmds");
    for (const auto& c : psCases()) {
        EXPECT_EQ(outcomeOf([&] { return c.call(*psSync); }), value(c.seen));
        // The call returns a future; settled() turns it into the same kind of outcome that
        // outcomeOf() gives for the synchronous call.
        auto result = c.async(*psAsync);
        EXPECT_EQ(settled(result), value(c.seen));
    }
    for (const auto& c : saCases()) {
        EXPECT_EQ(outcomeOf([&] { return c.call(*saSync); }), value(c.seen));
        auto result = c.async(*saAsync);
        EXPECT_EQ(settled(result), value(c.seen));
    }
}

TEST(WqlServerEndToEnd, CommandFailuresReachTheCaller)
{
    ServedFixture f;
    // Fails through its future, while the synchronous service below throws from the call itself; a
    // KivException must reach the caller alike from both.
    f.ps->answer = [](const std::string& call) -> tarn::mox::future<std::string> {
        tarn::mox::promise<std::string> failed;
        failed.set_exception(boost::copy_exception(kivif::KivException("cannot " + call)));
        return failed.get_future();
    };
    f.psSync->answer = [](const std::string& call) -> std::string {
        if (call == "PowerOn") throw kivif::KivException("no power");
        if (call == "Stop") throw std::runtime_error("text not kept");
        if (call == "PowerOff") throw tarn::mox::TimeoutException("too slow");
        if (call == "DisableFunction") throw kivif::wql::KivExceptionImpl(kivif::KivException("derived"));
        // What is left, here InitFunction, throws something that is no exception and arrives with
        // the text "Unknown".
        throw 42;
    };
    // Both clients are synchronous; the names tell which kind of service is behind them.
    auto async = f.client<brelif::PsCmdsSync>("PsCmds");
    auto sync = f.client<brelif::PsCmdsSync>("PsCmdsSync");
    // The extra parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(outcomeOf([&] { return async->SetMirrorPosition(psPoints()); }),
              (Outcome{"KivExceptionImpl", "cannot SetMirrorPosition(abs;1,2,3,4,5,6,)"}));
    EXPECT_EQ(outcomeOf([&] { return sync->PowerOn(); }), (Outcome{"KivExceptionImpl", "no power"}));
    // The text of a plain std::runtime_error is lost on the way and "std::exception" arrives,
    // while the TimeoutException below keeps its own. Both have code 7.
    EXPECT_EQ(outcomeOf([&] { return sync->Stop(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:std::exception"}));
    EXPECT_EQ(outcomeOf([&] { return sync->PowerOff(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:too slow"}));
    // Thrown as the derived type, it reaches the caller just as a plain KivException does, with
    // its desc kept.
    EXPECT_EQ(outcomeOf([&] { return sync->DisableFunction(); }), (Outcome{"KivExceptionImpl", "derived"}));
    EXPECT_EQ(outcomeOf([&] { return sync->InitFunction(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:Unknown"}));
}

// Two failures that the server answers by itself, without a result from a service: no service of
// that name, and a command that throws before it returns a future.
TEST(WqlServerEndToEnd, TheServerAnswersUnknownServicesAndThrowingCommands)
{
    ServedFixture f;
    f.ps->answer = [](const std::string&) -> tarn::mox::future<std::string> {
        throw std::runtime_error("thrown, not returned");
    };
    // Making the client for a name that nobody serves succeeds; the failure shows at the first
    // call.
    auto unknown = f.client<brelif::PsCmdsSync>("NoSuchService");
    auto throwing = f.client<brelif::PsCmdsSync>("PsCmds");
    // The server sends code 6 without a message, so the text is the client's own. Code 6 arrives
    // as MoxException, code 7 below as UnhandledRemoteException.
    EXPECT_EQ(outcomeOf([&] { return unknown->PowerOn(); }),
              (Outcome{"MoxException", "Code:6 Message:Unknown error message"}));
    EXPECT_EQ(outcomeOf([&] { return throwing->PowerOn(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:thrown, not returned"}));
    // and the server serves on
    f.ps->answer = echoedAsync;
    // The same client is used again: the failed call has spoiled neither its connection nor the
    // service.
    EXPECT_EQ(outcomeOf([&] { return throwing->PowerOn(); }), value("PowerOn"));
}

}  // namespace
