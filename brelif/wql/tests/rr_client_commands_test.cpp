// Every command of PsCmds and SaCmds through the four client entry points,
// synchronously and asynchronously, against a server that answers each with
// what it received; command failures; and the span of every call.
#include <gtest/gtest.h>

#include <functional>

#include "mox/testing/RecordingTracer.hpp"
#include "rr_client_fixture.hpp"
#include "rr_command_calls.hpp"
#include "tarn/mox/util/Tracing.hpp"

namespace {

using namespace rrtest;

// Answers every request with the text of the call it holds: its command and
// arguments, as the client put them in the request.
std::optional<std::string> echo(const Received& r)
{
    // Both services share this handler, and the type hash in the header tells their requests
    // apart. Any other hash is read as SaCmds.
    if (r.header().typehash() == 0xa6fcbde4u) {
        // `auto` copies the call, so it does not depend on the parsed request staying alive.
        const auto call = r.payload<pb::PsCmds_Request>().data();
        // The short debug form is a single line, which the tables below can state as one string.
        return completedReply<pb::PsCmds_Reply>(call, call.ShortDebugString()).SerializeAsString();
    }
    const auto call = r.payload<pb::SaCmds_Request>().data();
    return completedReply<pb::SaCmds_Reply>(call, call.ShortDebugString()).SerializeAsString();
}

// A row fills either the `ps` pair or the `sa` pair. The other two functions stay empty and would
// throw std::bad_function_call if called, so a row must be run against its own service.
struct Command {
    const char* name;
    std::function<std::string(brelif::PsCmdsSync&)> ps;
    std::function<tarn::mox::future<std::string>(brelif::PsCmdsAsync&)> psAsync;
    std::function<std::string(brelif::SaCmdsSync&)> sa;
    std::function<tarn::mox::future<std::string>(brelif::SaCmdsAsync&)> saAsync;
    std::string echoed;  // what the server saw
};

// Has to match what psPoints() builds, number by number; both set point commands of PsCmds share
// it.
const char* const POINTS =
    "set_points { absolute: true setpoint_vector: 1 setpoint_vector: 2 setpoint_vector: 3 "
    "setpoint_vector: 4 setpoint_vector: 5 setpoint_vector: 6 }";

std::vector<Command> psCommands()
{
    // RRTEST_CALLS supplies two initialisers, the synchronous and the asynchronous call, so here
    // it fills `ps` and `psAsync` and the two empty braces stand for SaCmds. The std::string
    // around the longer texts is needed because two C strings cannot be joined with +.
    return {
        {"PowerOn", RRTEST_CALLS(PowerOn), {}, {}, "PowerOn { }"},
        {"PowerOff", RRTEST_CALLS(PowerOff), {}, {}, "PowerOff { }"},
        {"SetMirrorPosition",
         RRTEST_CALLS(SetMirrorPosition, psPoints()),
         {},
         {},
         std::string("SetMirrorPosition { ") + POINTS + " }"},
        {"EnableFunction", RRTEST_CALLS(EnableFunction), {}, {}, "EnableFunction { }"},
        {"Stop", RRTEST_CALLS(Stop), {}, {}, "Stop { }"},
        {"DisableFunction", RRTEST_CALLS(DisableFunction), {}, {}, "DisableFunction { }"},
        {"InitFunction", RRTEST_CALLS(InitFunction), {}, {}, "InitFunction { }"},
        {"SetActuationMode",
         RRTEST_CALLS(SetActuationMode, brelif::mirrorpos),
         {},
         {},
         "SetActuationMode { mode: mirrorpos }"},
        {"DegradedModeOn", RRTEST_CALLS(DegradedModeOn), {}, {}, "DegradedModeOn { }"},
        {"DegradedModeOff", RRTEST_CALLS(DegradedModeOff), {}, {}, "DegradedModeOff { }"},
        {"SetLegPosition",
         RRTEST_CALLS(SetLegPosition, psPoints()),
         {},
         {},
         std::string("SetLegPosition { ") + POINTS + " }"},
        {"GetStateFunction", RRTEST_CALLS(GetStateFunction), {}, {}, "GetStateFunction { }"},
        {"InitLinearEncoders", RRTEST_CALLS(InitLinearEncoders), {}, {}, "InitLinearEncoders { }"},
    };
}

std::vector<Command> saCommands()
{
    // The empty braces come first here, because the order of the initialisers decides which
    // service a row belongs to. A value set to false, as in `absolute: false`, is still printed,
    // since proto2 records that it was set.
    return {
        {"SetMirrorShape",
         {},
         {},
         RRTEST_CALLS(SetMirrorShape, shape()),
         "SetMirrorShape { set_points { modal_basis: 0.5 modal_basis: 1.5 } }"},
        {"SetLegPosition",
         {},
         {},
         RRTEST_CALLS(SetLegPosition, legs()),
         "SetLegPosition { set_points { absolute: false setpoint_vector: 7 } }"},
        {"PowerOn", {}, {}, RRTEST_CALLS(PowerOn), "PowerOn { }"},
        {"PowerOff", {}, {}, RRTEST_CALLS(PowerOff), "PowerOff { }"},
        {"Stop", {}, {}, RRTEST_CALLS(Stop), "Stop { }"},
        {"SetActuationMode",
         {},
         {},
         RRTEST_CALLS(SetActuationMode, brelif::disabled),
         "SetActuationMode { mode: disabled }"},
        {"DegradedModeOn", {}, {}, RRTEST_CALLS(DegradedModeOn), "DegradedModeOn { }"},
        {"DegradedModeOff", {}, {}, RRTEST_CALLS(DegradedModeOff), "DegradedModeOff { }"},
        {"EnableFunction", {}, {}, RRTEST_CALLS(EnableFunction), "EnableFunction { }"},
        {"DisableFunction", {}, {}, RRTEST_CALLS(DisableFunction), "DisableFunction { }"},
        {"InitFunction", {}, {}, RRTEST_CALLS(InitFunction), "InitFunction { }"},
        {"GetStateFunction", {}, {}, RRTEST_CALLS(GetStateFunction), "GetStateFunction { }"},
    };
}

class RrClientCommands : public ::testing::Test {
protected:
    // Starts the echo before each test of the fixture; tests that read requests themselves stop it
    // again.
    void SetUp() override { server_.serve(echo); }

    // Declared before the server, so it is destroyed after it.
    std::shared_ptr<WqlMox> mox_ = std::make_shared<WqlMox>();
    ScriptedServer server_;
};

TEST_F(RrClientCommands, EveryCommandOfBothServicesThroughTheEntryPoints)
{
    // All four clients share one WqlMox and one server; only the service in the address differs.
    auto psSync = makeClient<brelif::PsCmdsSync>(mox_, server_.uri());
    auto psAsync = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto saSync = makeClient<brelif::SaCmdsSync>(mox_, server_.uri("SaCmds"));
    auto saAsync = makeClient<brelif::SaCmdsAsync>(mox_, server_.uri("SaCmds"));
    const auto ps = psCommands();
    const auto sa = saCommands();
    // Without the counts, a row lost from a table would go unnoticed.
    ASSERT_EQ(ps.size(), 13u);
    ASSERT_EQ(sa.size(), 12u);
    for (const auto& c : ps) {
        // A match proves the whole path: the client put the right command and arguments in the
        // request, and the text in the reply came back as the result.
        EXPECT_EQ(outcomeOf([&] { return c.ps(*psSync); }), value(c.echoed)) << "PsCmds " << c.name;
        auto f = c.psAsync(*psAsync);
        EXPECT_EQ(settled(f), value(c.echoed)) << "PsCmds async " << c.name;
    }
    for (const auto& c : sa) {
        EXPECT_EQ(outcomeOf([&] { return c.sa(*saSync); }), value(c.echoed)) << "SaCmds " << c.name;
        auto f = c.saAsync(*saAsync);
        EXPECT_EQ(settled(f), value(c.echoed)) << "SaCmds async " << c.name;
    }
    // A client hands out the very object it was made with, here checked for one synchronous and
    // one asynchronous client.
    EXPECT_EQ(psSync->getMox(), mox_);
    EXPECT_EQ(saAsync->getMox(), mox_);
}

TEST(RrClientFailures, ACommandFailureReachesTheCallerWithItsDescription)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    server.serve([](const Received& r) -> std::optional<std::string> {
        pb::SaCmds_Reply reply;
        // The code says COMPLETED although the command failed: the failure travels inside the
        // reply of `stop`, apart from errors of the request itself.
        reply.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
        // The request id in the text shows that the description comes from this reply and is not a
        // fixed string.
        reply.mutable_data()->mutable_stop()->mutable_exkivexception()->set_desc("limit reached " +
                                                                                 std::to_string(r.id()));
        return reply.SerializeAsString();
    });
    auto sync = makeClient<brelif::SaCmdsSync>(mox, server.uri("SaCmds"));
    try {
        sync->Stop();
        // Reached only if Stop returns normally; otherwise the test would pass without checking
        // anything.
        FAIL() << "no failure";
    } catch (const kivif::KivException& e) {
        EXPECT_EQ(e.getDesc(), "limit reached 0");
        // what() gives the type name; the description is available through getDesc() alone.
        EXPECT_STREQ(e.what(), "::kivif::KivException");
        // Caught by reference, the exception keeps its dynamic type, so code that knows only the
        // base class still receives the derived object.
        EXPECT_NE(dynamic_cast<const kivif::wql::KivExceptionImpl*>(&e), nullptr);
        const kivif::KivException sliced = e;  // a plain copy keeps the description
        EXPECT_EQ(sliced.getDesc(), "limit reached 0");
    }
    auto async = makeClient<brelif::SaCmdsAsync>(mox, server.uri("SaCmds"));
    auto f = async->Stop();
    // The id is 0 again with a second client on the same WqlMox, so the count does not run on from
    // the first client. The failure arrives through the future, not from the call to Stop.
    EXPECT_EQ(settled(f), (Outcome{"KivExceptionImpl", "limit reached 0"}));
}

TEST_F(RrClientCommands, EveryCallIsTracedWhenATracerIsThere)
{
    tracetest::RecordingTracing tracing;
    auto client = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    // With the echo running, the request could be answered before next() gets to see it.
    server_.stop();  // the test reads the requests itself
    auto call = client->SetActuationMode(brelif::legpos);
    const auto request = server_.next();
    ASSERT_TRUE(request);
    const auto spans = tracing.provider().spans();
    // Two tracers are asked for, as checked further down, but only the one of the service makes a
    // span.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].tracer, "PsCmds");
    EXPECT_EQ(spans[0].name, "SetActuationMode");
    EXPECT_EQ(spans[0].kind, opentelemetry::trace::SpanKind::kClient);
    EXPECT_EQ(spans[0].attributes,
              (std::vector<std::pair<std::string, std::string>>{
                  {"rpc.system", "grpc"}, {"rpc.service", "PsCmds"}, {"rpc.method", "SetActuationMode"}}));
    // No answer has been sent at this point, so the span covers the method that issues the request
    // and not the wait for the reply.
    EXPECT_TRUE(spans[0].ended) << "the method's reference was its last";
    const auto header = request->header();
    ASSERT_TRUE(header.has_tracecontext());
    // The W3C form has 2 + 1 + 32 + 1 + 16 + 1 + 2 = 55 characters: version, trace id, span id and
    // flags, joined by dashes. The span id therefore starts at 3 + 32 + 1 = 36.
    EXPECT_EQ(header.tracecontext().size(), 55u);
    EXPECT_EQ(header.tracecontext().substr(36, 16), "0000000000000001") << "the id of the call's span";
    const auto asked = tracing.provider().requests();
    ASSERT_EQ(asked.size(), 2u);
    // The second request is for the tracer that the trace context in the header depends on; the
    // next test shows the effect of its absence.
    EXPECT_EQ(asked[1].name, "WqlPublisherCpp");
    EXPECT_EQ(asked[1].version, "");
    EXPECT_EQ(asked[1].schemaUrl, "");
    // Answered by hand so that the pending future can settle with a value.
    server_.answer(*request, psReply(0));
    EXPECT_EQ(settled(call).kind, "value");
}

TEST_F(RrClientCommands, NoTraceContextWithoutTheRequestTracer)
{
    // The tracer named here is the one from asked[1] in the test before. Without it the call still
    // gets its span, but the header goes out bare.
    tracetest::RecordingTracing tracing({"WqlPublisherCpp"});
    auto client = makeClient<brelif::SaCmdsAsync>(mox_, server_.uri("SaCmds"));
    server_.stop();
    // The future is held but left unanswered; only the request that was sent matters here.
    auto call = client->PowerOn();
    const auto request = server_.next();
    ASSERT_TRUE(request);
    EXPECT_EQ(tracing.provider().spans().size(), 1u) << "the call's span is made";
    EXPECT_FALSE(request->header().has_tracecontext()) << "but not sent";
}

}  // namespace
