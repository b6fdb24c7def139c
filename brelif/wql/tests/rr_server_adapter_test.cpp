// The service adapters against a client scripted with plain ZeroMQ sockets:
// the checks of a request in their order, every outcome of a command's future
// and the reply it becomes, tracing, the server context, and what the server
// answers by itself (unknown services, heartbeats, throwing commands).
#include <gtest/gtest.h>

#include <thread>

#include "Brelif.pb.h"
#include "kivif/KivException.hpp"
#include "kivif/wql/KivExceptionImpl.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/testing/RecordingTracer.hpp"
#include "rr_scripted_client.hpp"
#include "rr_server_fixture.hpp"
#include "tarn/mox/rr/ServerContext.hpp"

namespace {

using namespace rrtest;
using tarn::mox::future;
using tarn::mox::promise;

// The hash that requests to PsCmds carry in their header here. Sent to SaCmds it is refused with
// code 9 before the request is decoded, and SA_HASH fares the same at PsCmds.
constexpr std::uint32_t PS_HASH = 0xa6fcbde4u;
constexpr std::uint32_t SA_HASH = 0x9c6c85b3u;

// A reply as the scripted client reads it.
struct Answered {
    // Negative codes come from the test and not from a server: -1 when exchange() got no usable
    // reply, -2 when the reply did not parse. No expected answer has them, so both fail the
    // comparison.
    int code = -1;
    // Optional, so that a message left out differs from an empty one; retval and failure below are
    // optional for the same reason.
    std::optional<std::string> message;
    int selected = 0;                    // case of the result in data, 0 for none
    std::optional<std::string> retval;   // of that result
    std::optional<std::string> failure;  // exKivException's desc
    // All five fields count, so a reply with both a retval and a failure equals neither
    // completed() nor failedWith().
    bool operator==(const Answered& o) const
    {
        return code == o.code && message == o.message && selected == o.selected && retval == o.retval &&
               failure == o.failure;
    }
};

std::ostream& operator<<(std::ostream& out, const Answered& a)
{
    return out << "code " << a.code << " message " << a.message.value_or("<none>") << " case " << a.selected
               << " retval " << a.retval.value_or("<none>") << " failure " << a.failure.value_or("<none>");
}

Answered completed(int selected, std::string retval)
{
    return {0, std::nullopt, selected, std::move(retval), std::nullopt};
}

// A command's own failure is part of its result: the code stays 0 and the case is still selected,
// unlike error(), which has a code and no result.
Answered failedWith(int selected, std::string desc)
{
    return {0, std::nullopt, selected, std::nullopt, std::move(desc)};
}

Answered error(int code, std::optional<std::string> message = std::nullopt)
{
    return {code, std::move(message), 0, std::nullopt, std::nullopt};
}

// Reads the replies of both services by reflection. It needs what their result messages share: a
// string field named retval, and field 2 as a failure message with a desc string.
template <typename Reply>
Answered readAnswer(const std::string& frame)
{
    Reply reply;
    // Parsing also fails when a required field is missing, so an incomplete reply ends here too,
    // with its raw bytes in the message for the test output.
    if (!reply.ParseFromString(frame)) return error(-2, "not a reply: " + frame);
    Answered out;
    out.code = reply.header().code();
    if (reply.header().has_message()) out.message = reply.header().message();
    // A refused request has no data: selected stays 0, as error() expects.
    if (!reply.has_data()) return out;
    const auto& data = reply.data();
    // Gives the member of the oneof that is set, or null when none is, which the check below needs
    // before it asks for the number.
    const auto* chosen = data.GetReflection()->GetOneofFieldDescriptor(data, data.GetDescriptor()->oneof_decl(0));
    if (chosen == nullptr) return out;
    out.selected = chosen->number();
    const auto& result = data.GetReflection()->GetMessage(data, chosen);
    const auto* retval = result.GetDescriptor()->FindFieldByName("retval");
    // Presence is checked first because GetString gives the default for an unset field, and a
    // missing retval would then look like an empty one.
    if (result.GetReflection()->HasField(result, retval))
        out.retval = result.GetReflection()->GetString(result, retval);
    const auto* failure = result.GetDescriptor()->FindFieldByNumber(2);
    if (result.GetReflection()->HasField(result, failure)) {
        const auto& e = result.GetReflection()->GetMessage(result, failure);
        out.failure = e.GetReflection()->GetString(e, e.GetDescriptor()->FindFieldByName("desc"));
    }
    return out;
}

// Builds a request whose command is chosen by `select`. Serializing it as partial lets a test
// leave out required fields and send a request that the server must refuse.
template <typename Request, typename Select>
std::string requestBytes(Select select)
{
    Request request;
    // Marks the header as present though nothing in it is set; without this call the field would
    // be absent from the bytes.
    request.mutable_header();
    select(*request.mutable_data());
    return request.SerializePartialAsString();
}

std::string psPowerOn()
{
    return requestBytes<pb::PsCmds_Request>([](auto& call) { call.mutable_poweron(); });
}

// The server, its services and a scripted client; each request gets the next id.
struct AdapterFixture : ServedFixture {
    // The base is built before this member, so port is set when the client connects, and the
    // client is gone before the base is torn down.
    ScriptedClient client{port};
    std::uint32_t nextId = 100;

    // Sends a request and returns the reply frames, checked to answer it.
    ScriptedClient::Frames exchange(const std::string& service, const ScriptedClient::Frames& after)
    {
        // Used up even when no reply comes, so a reply that arrives late has an older id and fails
        // the check of the next exchange.
        const std::uint32_t id = nextId++;
        ScriptedClient::Frames frames{ScriptedClient::topic(service)};
        frames.insert(frames.end(), after.begin(), after.end());
        // the id goes into the header of the caller's frames
        tarn::mox::wql::rr::WqlHeader header;
        // Parsing and writing the header back changes the id alone and keeps the type hash and
        // trace context. Frames without a header, or with one that does not parse, go out as
        // given.
        if (frames.size() > 1 && header.ParseFromString(frames[1])) {
            header.set_sampleseq(id);
            frames[1] = header.SerializeAsString();
        }
        client.send(frames);
        auto reply = client.receive();
        if (!reply) {
            // ASSERT_* returns void and cannot be used in a function with a result, so the failure
            // is recorded here and the caller gets empty frames.
            ADD_FAILURE() << "no reply from " << service;
            return {};
        }
        EXPECT_EQ(reply->size(), 3u);
        // The expectation above does not stop the test, and the code below reads frames 0 and 1.
        if (reply->size() != 3) return {};
        EXPECT_EQ((*reply)[0], ScriptedClient::topic(service)) << "topic frame of the reply";
        tarn::mox::wql::rr::WqlHeader replyHeader;
        EXPECT_TRUE(replyHeader.ParseFromString((*reply)[1]));
        EXPECT_EQ(replyHeader.sampleseq(), id);
        // The header of a reply brings back the id and nothing else of the request, even when the
        // request had a type hash or a trace context.
        EXPECT_FALSE(replyHeader.has_typehash() || replyHeader.has_tracecontext() || replyHeader.has_topicidhash());
        return *reply;
    }

    Answered askPs(const ScriptedClient::Frames& after)
    {
        auto reply = exchange("PsCmds", after);
        return reply.empty() ? error(-1) : readAnswer<pb::PsCmds_Reply>(reply[2]);
    }
    Answered askSa(const ScriptedClient::Frames& after)
    {
        auto reply = exchange("SaCmds", after);
        return reply.empty() ? error(-1) : readAnswer<pb::SaCmds_Reply>(reply[2]);
    }
    // The id 0 is a placeholder that exchange() replaces. No trace context is sent, so this is
    // also the untraced request.
    Answered psPowerOnAnswer() { return askPs({ScriptedClient::header(0, PS_HASH), psPowerOn()}); }
};

// Where two things are wrong at once, the reply tells which check came first: frame missing, then
// type hash, then parsing, then the choice of command. All cases share one server, so each also
// shows that it serves on after the refusal before it.
TEST(WqlServiceAdapter, RequestChecksInTheirOrder)
{
    AdapterFixture f;
    pb::PsCmds_Request modeOutOfRange;
    modeOutOfRange.mutable_header();
    modeOutOfRange.mutable_data()->mutable_setactuationmode()->set_mode(pb::legpos);
    std::string badMode = modeOutOfRange.SerializeAsString();
    // The mode is the last byte of the request. This makes sure that the patch below turns its 2
    // (legpos) into 7, which is no known mode, and does not hit another byte.
    ASSERT_EQ(badMode.back(), '\x02');
    badMode.back() = '\x07';
    // Set points with a value but without their absolute field, which makes the message
    // incomplete: the bytes are well formed, and the server still answers that parsing failed.
    const std::string noAbsolute = requestBytes<pb::PsCmds_Request>(
        [](auto& call) { call.mutable_setmirrorposition()->mutable_set_points()->add_setpoint_vector(1); });
    // The length is given because the second byte is zero: built from the bare literal, the string
    // would end after one byte. The same holds for noCommand.
    const std::string unknownCommand("\x0a\x00\x12\x03\x9a\x06\x00", 7);  // only field 99 in the call
    const std::string noCommand("\x0a\x00\x12\x00", 4);
    const std::string parseFailed = "Invalid Request: Request parsing failed";

    struct Case {
        const char* what;
        // None leaves the hash out of the header, while 0 is sent as a value. Both are served, so
        // a hash is compared when it is there and not 0.
        std::optional<std::uint32_t> typeHash;
        std::optional<std::string> request;  // none: no request frame
        Answered expected;
    };
    const std::vector<Case> cases = {
        {"served", PS_HASH, psPowerOn(), completed(1, "PowerOn")},
        {"no type hash", std::nullopt, psPowerOn(), completed(1, "PowerOn")},
        {"type hash 0", 0u, psPowerOn(), completed(1, "PowerOn")},
        {"missing request frame", PS_HASH, std::nullopt, error(4, "missing request frame")},
        {"missing request frame beats the hash", SA_HASH, std::nullopt, error(4, "missing request frame")},
        {"another service's hash", SA_HASH, psPowerOn(), error(9, "type hash mismatch")},
        {"empty request frame", PS_HASH, std::string(), error(4, parseFailed)},
        {"not a request", PS_HASH, std::string("\xff\xff", 2), error(4, parseFailed)},
        {"set points without absolute", PS_HASH, noAbsolute, error(4, parseFailed)},
        {"mode out of range", PS_HASH, badMode, error(4, parseFailed)},
        {"no command", PS_HASH, noCommand, error(6)},
        {"unknown command", PS_HASH, unknownCommand, error(6)},
    };
    for (const auto& c : cases) {
        ScriptedClient::Frames frames{ScriptedClient::header(0, c.typeHash)};
        // No frame and an empty frame are different requests: the first is answered "missing
        // request frame", the second reaches the parser and fails there.
        if (c.request) frames.push_back(*c.request);
        EXPECT_EQ(f.askPs(frames), c.expected) << c.what;
    }
    // A refused request's frames, and surplus frames of a served one, are
    // discarded: the next request is read from its own first frame.
    EXPECT_EQ(f.askPs({ScriptedClient::header(0, PS_HASH), psPowerOn(), "surplus", "frames"}), completed(1, "PowerOn"));
    // Refused on the hash with two frames still to come. Were they left in the socket, the SaCmds
    // request after it would be misread.
    EXPECT_EQ(f.askSa({ScriptedClient::header(0, PS_HASH), psPowerOn(), "unread"}), error(9, "type hash mismatch"));
    EXPECT_EQ(f.askSa({ScriptedClient::header(0, SA_HASH),
                       requestBytes<pb::SaCmds_Request>([](auto& call) { call.mutable_poweron(); })}),
              completed(3, "PowerOn"));
}

// The case in the reply is the command's number in its own service: 1 is SetMirrorShape here and
// PowerOn in PsCmds.
TEST(WqlServiceAdapter, SaCmdsResultsTakeItsOwnCaseNumbers)
{
    AdapterFixture f;
    const auto shape = requestBytes<pb::SaCmds_Request>(
        [](auto& call) { call.mutable_setmirrorshape()->mutable_set_points()->add_modal_basis(2.5); });
    EXPECT_EQ(f.askSa({ScriptedClient::header(0, SA_HASH), shape}), completed(1, "SetMirrorShape(2.5,)"));
    // Disabled is mode 0. Set explicitly, it still travels in the request and reaches the service
    // as SetActuationMode(0).
    const auto mode =
        requestBytes<pb::SaCmds_Request>([](auto& call) { call.mutable_setactuationmode()->set_mode(pb::disabled); });
    EXPECT_EQ(f.askSa({ScriptedClient::header(0, SA_HASH), mode}), completed(6, "SetActuationMode(0)"));
}

// Has no std::exception base and so no text of its own: the reply says "Unknown".
struct NotAnException {};

// A future that has already failed. The exception is stored as the type E, so pass the exact type
// and not a base of it. The promise may go at the end, since the future shares its state.
template <typename E>
future<std::string> failing(E e)
{
    promise<std::string> p;
    p.set_exception(boost::copy_exception(e));
    return p.get_future();
}

TEST(WqlServiceAdapter, EveryOutcomeOfTheFutureBecomesItsReply)
{
    struct Case {
        const char* what;
        // A function and not a future, because a future's value can be taken once; each request
        // gets a fresh one.
        std::function<future<std::string>()> outcome;
        Answered expected;
    };
    const std::vector<Case> cases = {
        {"value", [] { return ready(std::string("done")); }, completed(1, "done")},
        {"empty value", [] { return ready(std::string()); }, completed(1, "")},
        {"command failure", [] { return failing(kivif::KivException("out of range")); }, failedWith(1, "out of range")},
        {"derived command failure, empty desc",
         [] { return failing(kivif::wql::KivExceptionImpl(kivif::KivException(""))); }, failedWith(1, "")},
        {"middleware exception", [] { return failing(tarn::mox::TimeoutException("late")); }, error(7, "late")},
        {"std exception", [] { return failing(std::runtime_error("broken")); }, error(7, "broken")},
        {"not an exception", [] { return failing(NotAnException()); }, error(7, "Unknown")},
    };
    AdapterFixture f;
    for (const auto& c : cases) {
        // Refers to c of this round and is replaced in the next round before another request is
        // sent.
        f.ps->answer = [&](const std::string&) { return c.outcome(); };
        EXPECT_EQ(f.psPowerOnAnswer(), c.expected) << c.what;
    }
}

TEST(WqlServiceAdapter, ABrokenPromiseIsAnsweredAndLogged)
{
    AdapterFixture f;
    pstest::Log4cplusCapture log("qar.mox.wql.server", log4cplus::ERROR_LOG_LEVEL);
    f.ps->answer = [](const std::string&) {
        // Destroyed on return without a value, which completes its future with
        // boost::broken_promise.
        promise<std::string> dropped;
        return dropped.get_future();
    };
    const std::string text = boost::broken_promise().what();
    EXPECT_EQ(f.psPowerOnAnswer(), error(7, text));
    // Logged on the server thread just after the reply has left.
    EXPECT_TRUE(tarn::mox::testing::eventually(
        [&] { return log.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.wql.server", text); }));
    f.ps->answer = echoedAsync;
    EXPECT_EQ(f.psPowerOnAnswer(), completed(1, "PowerOn"));  // serving goes on
}

TEST(WqlServiceAdapter, AFutureCompletedLaterIsAnsweredFromThePool)
{
    AdapterFixture f;
    auto later = std::make_shared<promise<std::string>>();
    f.ps->answer = [&](const std::string&) { return later->get_future(); };
    // Sent directly, because exchange() would wait for the reply and report a failure when none
    // came.
    f.client.send({ScriptedClient::topic("PsCmds"), ScriptedClient::header(7, PS_HASH), psPowerOn()});
    EXPECT_FALSE(f.client.receive(200ms)) << "answered before the future completed";
    // Joined first, so the value is set, on a thread that is not the server's, before the client
    // waits for the reply.
    std::thread([later] { later->set_value("later"); }).join();
    auto reply = f.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(readAnswer<pb::PsCmds_Reply>(reply->at(2)), completed(1, "later"));
}

TEST(WqlServiceAdapter, AFutureThatNeverCompletesGetsNoReplyAndServingGoesOn)
{
    AdapterFixture f;
    promise<std::string> never;
    f.ps->answer = [&](const std::string&) { return never.get_future(); };
    f.client.send({ScriptedClient::topic("PsCmds"), ScriptedClient::header(7, PS_HASH), psPowerOn()});
    // Also shows that PsCmds has not answered: its reply would be read first here and fail the
    // checks of topic frame and id in exchange().
    EXPECT_EQ(f.askSa({ScriptedClient::header(0, SA_HASH),
                       requestBytes<pb::SaCmds_Request>([](auto& call) { call.mutable_stop(); })}),
              completed(5, "Stop"));
    EXPECT_FALSE(f.client.receive(200ms));
    // The request was still pending: completing it now brings its reply, although another service
    // was served in between.
    never.set_value("at last");
    auto reply = f.client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(readAnswer<pb::PsCmds_Reply>(reply->at(2)), completed(1, "at last"));
}

TEST(WqlServiceAdapter, TracedRequestsContinueTheTraceAndEndTheSpanBeforeTheReply)
{
    // Declared before the fixture, so that tracing is in place before the server starts and stays
    // until the server is gone.
    tracetest::RecordingTracing tracing;
    AdapterFixture f;
    // A W3C traceparent: version, trace id, parent span id and flags. The checks below look for
    // the first byte of the trace id, 01, and the last of the span id, 18.
    const std::string parent = "00-0102030405060708090a0b0c0d0e0f10-1112131415161718-01";
    const auto traced = [&](const std::string& request) {
        return ScriptedClient::Frames{ScriptedClient::header(0, PS_HASH, &parent), request};
    };
    // Each span is looked at as soon as its reply is read: it must be ended by then.
    EXPECT_EQ(f.askPs(traced(psPowerOn())), completed(1, "PowerOn"));
    auto spans = tracing.provider().spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_TRUE(spans[0].ended);
    EXPECT_EQ(spans[0].tracer, "PsCmds");
    EXPECT_EQ(spans[0].name, "PsCmds::PowerOn");
    EXPECT_EQ(spans[0].kind, tracetest::ot::SpanKind::kServer);
    EXPECT_EQ(spans[0].parent.traceId[0], 0x01);
    EXPECT_EQ(spans[0].parent.spanId[7], 0x18);
    EXPECT_TRUE(spans[0].attributes.empty());

    f.ps->answer = [](const std::string& call) { return failing(kivif::KivException(call)); };
    EXPECT_EQ(f.askPs(traced(psPowerOn())), failedWith(1, "PowerOn"));
    spans = tracing.provider().spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_TRUE(spans[1].ended);

    EXPECT_EQ(f.psPowerOnAnswer(), failedWith(1, "PowerOn"));  // untraced
    // Still two: a request without trace context starts no span.
    EXPECT_EQ(tracing.provider().spans().size(), 2u);
}

TEST(WqlServiceAdapter, TheServerContextNamesTheMiddlewareAndAllowsNoIntermediateReplies)
{
    AdapterFixture f;
    f.ps->answer = [&](const std::string&) {
        // Asked for inside the running command. The cast gives null when there is no context or
        // when it is for another result type.
        auto* context = dynamic_cast<tarn::mox::rr::ServerContext<std::string>*>(
            tarn::mox::rr::ServerContextProvider::getInstance());
        if (context == nullptr) return ready(std::string("no context"));
        if (context->getMox() != f.mox) return ready(std::string("another middleware"));
        try {
            // Expected to throw. Each way out returns its own text as the command's result, so a
            // failed comparison names the step that went wrong.
            context->createAmi();
        } catch (const tarn::mox::IllegalStateException& e) {
            return ready(std::string(e.what()));
        }
        return ready(std::string("intermediate replies allowed"));
    };
    EXPECT_EQ(f.psPowerOnAnswer(), completed(1, "Non AMI request"));
}

TEST(WqlServer, AnswersUnknownServicesItselfAndIgnoresHeartbeats)
{
    AdapterFixture f;
    f.client.send({ScriptedClient::topic("PsCmds"), ""});  // a heartbeat: not answered
    f.client.send({ScriptedClient::topic("Nobody"), ScriptedClient::header(5, PS_HASH), psPowerOn()});
    auto reply = f.client.receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 3u);
    EXPECT_EQ(reply->at(0), ScriptedClient::topic("Nobody"));
    // With no service to shape the reply, its third frame is a ReplyHeader by itself and not a
    // PsCmds_Reply, so readAnswer() does not fit.
    tarn::mox::wql::rr::ReplyHeader bare;
    ASSERT_TRUE(bare.ParseFromString(reply->at(2)));
    EXPECT_EQ(bare.code(), 6);
    EXPECT_FALSE(bare.has_message());
    EXPECT_FALSE(f.client.receive(300ms)) << "the heartbeat was answered";
}

TEST(WqlServer, AnswersACommandThatThrowsInsteadOfReturningItsFuture)
{
    AdapterFixture f;
    pstest::Log4cplusCapture log("qar.mox.wql.server", log4cplus::ERROR_LOG_LEVEL);
    // Throws before there is a future, unlike failing(), so the server itself answers with a bare
    // header.
    f.ps->answer = [](const std::string&) -> future<std::string> { throw std::logic_error("thrown"); };
    auto reply = f.exchange("PsCmds", {ScriptedClient::header(0, PS_HASH), psPowerOn()});
    ASSERT_EQ(reply.size(), 3u);
    tarn::mox::wql::rr::ReplyHeader bare;
    ASSERT_TRUE(bare.ParseFromString(reply[2]));
    EXPECT_EQ(bare.code(), 7);
    EXPECT_EQ(bare.message(), "thrown");
    // Counted without waiting, unlike the log line of the broken promise: the test relies on the
    // entry being written before the reply can be read.
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "thrown"), 1u);
    f.ps->answer = [](const std::string&) -> future<std::string> { throw 3; };
    reply = f.exchange("PsCmds", {ScriptedClient::header(0, PS_HASH), psPowerOn()});
    ASSERT_EQ(reply.size(), 3u);
    ASSERT_TRUE(bare.ParseFromString(reply[2]));
    EXPECT_EQ(bare.message(), "Unknown");
}

}  // namespace
