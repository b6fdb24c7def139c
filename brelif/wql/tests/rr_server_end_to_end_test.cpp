// The command clients against the command servers of this library, in one
// process: every command of both services, synchronous and asynchronous
// services, command failures, and what the server answers by itself.
#include <gtest/gtest.h>

#include <functional>

#include "brelif/wql/LegPositionSetPointsImpl.hpp"
#include "brelif/wql/MirrorShapeSetPointsImpl.hpp"
#include "brelif/wql/PsPositionSetPointsSvImpl.hpp"
#include "kivif/KivException.hpp"
#include "rr_server_fixture.hpp"

namespace {

using namespace rrtest;

std::shared_ptr<brelif::PsPositionSetPointsSv> psPoints()
{
    auto p = std::make_shared<brelif::wql::PsPositionSetPointsSvImpl>();
    p->setAbsolute(true);
    p->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({1, 2, 3, 4, 5, 6}));
    return p;
}

std::shared_ptr<brelif::MirrorShapeSetPoints> shape()
{
    auto p = std::make_shared<brelif::wql::MirrorShapeSetPointsImpl>();
    p->setModal_basis(tarn::mox::make_shared_vector<const double>({0.5, 1.5}));
    return p;
}

std::shared_ptr<brelif::LegPositionSetPoints> legs()
{
    auto p = std::make_shared<brelif::wql::LegPositionSetPointsImpl>();
    p->setAbsolute(false);
    p->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({7}));
    return p;
}

template <typename Sync>
using SyncCall = std::function<std::string(Sync&)>;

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

#define BOTH(M, ...) [](auto& c) { return c.M(__VA_ARGS__); }, [](auto& c) { return c.M(__VA_ARGS__); }

std::vector<PsCase> psCases()
{
    return {{BOTH(PowerOn), "PowerOn"},
            {BOTH(PowerOff), "PowerOff"},
            {BOTH(SetMirrorPosition, psPoints()), "SetMirrorPosition(abs;1,2,3,4,5,6,)"},
            {BOTH(EnableFunction), "EnableFunction"},
            {BOTH(Stop), "Stop"},
            {BOTH(DisableFunction), "DisableFunction"},
            {BOTH(InitFunction), "InitFunction"},
            {BOTH(SetActuationMode, brelif::legpos), "SetActuationMode(2)"},
            {BOTH(DegradedModeOn), "DegradedModeOn"},
            {BOTH(DegradedModeOff), "DegradedModeOff"},
            {BOTH(SetLegPosition, psPoints()), "SetLegPosition(abs;1,2,3,4,5,6,)"},
            {BOTH(GetStateFunction), "GetStateFunction"},
            {BOTH(InitLinearEncoders), "InitLinearEncoders"}};
}

std::vector<SaCase> saCases()
{
    return {{BOTH(SetMirrorShape, shape()), "SetMirrorShape(0.5,1.5,)"},
            {BOTH(SetLegPosition, legs()), "SetLegPosition(rel;7,)"},
            {BOTH(PowerOn), "PowerOn"},
            {BOTH(PowerOff), "PowerOff"},
            {BOTH(Stop), "Stop"},
            {BOTH(SetActuationMode, brelif::mirrorpos), "SetActuationMode(1)"},
            {BOTH(DegradedModeOn), "DegradedModeOn"},
            {BOTH(DegradedModeOff), "DegradedModeOff"},
            {BOTH(EnableFunction), "EnableFunction"},
            {BOTH(DisableFunction), "DisableFunction"},
            {BOTH(InitFunction), "InitFunction"},
            {BOTH(GetStateFunction), "GetStateFunction"}};
}

TEST(WqlServerEndToEnd, EveryCommandOfBothServicesSyncAndAsync)
{
    ServedFixture f;
    auto psSync = f.client<brelif::PsCmdsSync>("PsCmdsSync");
    auto psAsync = f.client<brelif::PsCmdsAsync>("PsCmds");
    auto saSync = f.client<brelif::SaCmdsSync>("SaCmdsSync");
    auto saAsync = f.client<brelif::SaCmdsAsync>("SaCmds");
    for (const auto& c : psCases()) {
        EXPECT_EQ(outcomeOf([&] { return c.call(*psSync); }), value(c.seen));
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
        throw 42;
    };
    auto async = f.client<brelif::PsCmdsSync>("PsCmds");
    auto sync = f.client<brelif::PsCmdsSync>("PsCmdsSync");
    EXPECT_EQ(outcomeOf([&] { return async->SetMirrorPosition(psPoints()); }),
              (Outcome{"KivExceptionImpl", "cannot SetMirrorPosition(abs;1,2,3,4,5,6,)"}));
    EXPECT_EQ(outcomeOf([&] { return sync->PowerOn(); }), (Outcome{"KivExceptionImpl", "no power"}));
    EXPECT_EQ(outcomeOf([&] { return sync->Stop(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:std::exception"}));
    EXPECT_EQ(outcomeOf([&] { return sync->PowerOff(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:too slow"}));
    EXPECT_EQ(outcomeOf([&] { return sync->DisableFunction(); }), (Outcome{"KivExceptionImpl", "derived"}));
    EXPECT_EQ(outcomeOf([&] { return sync->InitFunction(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:Unknown"}));
}

TEST(WqlServerEndToEnd, TheServerAnswersUnknownServicesAndThrowingCommands)
{
    ServedFixture f;
    f.ps->answer = [](const std::string&) -> tarn::mox::future<std::string> {
        throw std::runtime_error("thrown, not returned");
    };
    auto unknown = f.client<brelif::PsCmdsSync>("NoSuchService");
    auto throwing = f.client<brelif::PsCmdsSync>("PsCmds");
    EXPECT_EQ(outcomeOf([&] { return unknown->PowerOn(); }),
              (Outcome{"MoxException", "Code:6 Message:Unknown error message"}));
    EXPECT_EQ(outcomeOf([&] { return throwing->PowerOn(); }),
              (Outcome{"UnhandledRemoteException", "Code:7 Message:thrown, not returned"}));
    // and the server serves on
    f.ps->answer = echoedAsync;
    EXPECT_EQ(outcomeOf([&] { return throwing->PowerOn(); }), value("PowerOn"));
}

}  // namespace
