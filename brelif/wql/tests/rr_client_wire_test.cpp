// The command clients on the wire, against a scripted server: the frames of
// every request and heartbeat answer, request ids, and what the client makes
// of every kind of reply, well-formed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "mox/testing/RateLimitBound.hpp"
#include "mox/testing/RecordingTracer.hpp"
#include "mox/testing/StderrCapture.hpp"
#include "rr_client_fixture.hpp"
#include "rr_command_calls.hpp"

namespace {

using namespace rrtest;

// Makes calls on asynchronous command clients, takes the resulting requests off a scripted server
// and answers them with frames built by hand, then checks how each future settles and what the
// client logs. A test gets its request from nextRequest() before it replies, because the reply has
// to carry that request's id and go to its peer. The fixture gives each test a new client, so ids
// start from 0 there. Tables of replies run through one client in turn, so a reply that upset the
// client would also show in the cases after it.
const std::string PS_TOPIC = tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("PsCmds"));

// Set points implemented outside the library: the client copies them through
// their getters.
class PlainSetPoints : public brelif::PsPositionSetPointsSv {
public:
    std::unique_ptr<brelif::PsPositionSetPointsSv> clone() const override
    {
        return std::make_unique<PlainSetPoints>(*this);
    }
    // Neither key method looks at the object's state: no two set points compare equal by key, and
    // cloneKey() gives a default-constructed object.
    bool keyEquals(const brelif::PsPositionSetPointsSv&) const override { return false; }
    std::unique_ptr<brelif::PsPositionSetPointsSv> cloneKey() const override
    {
        return std::make_unique<PlainSetPoints>();
    }
    bool hasKey() const override { return false; }
    bool getAbsolute() const override { return absolute_; }
    void setAbsolute(bool value) override { absolute_ = value; }
    tarn::mox::shared_vector<const double> getSetpoint_vector() const override { return vector_; }
    void setSetpoint_vector(const tarn::mox::shared_vector<const double>& value) override { vector_ = value; }
    void swapSetpoint_vector(tarn::mox::shared_vector<const double>& value) override { std::swap(vector_, value); }

private:
    // The first test leaves this at false on purpose: a copied false and a field never set read
    // alike, and only the field's presence in the request tells them apart.
    bool absolute_ = false;
    tarn::mox::shared_vector<const double> vector_;
};

// Copies the repeated field into a vector so that one EXPECT_EQ compares length, order and values
// together.
std::vector<double> setpoints(const pb::PsPositionSetPointsSv& message)
{
    return {message.setpoint_vector().begin(), message.setpoint_vector().end()};
}

// Members are built in declaration order and destroyed in reverse, so the client goes before the
// server and the WqlMox it was made with.
class RrClientWire : public ::testing::Test {
protected:
    std::shared_ptr<WqlMox> mox_ = std::make_shared<WqlMox>();
    ScriptedServer server_;
    // The initializer reads mox_ and server_, so this member has to stay declared after both.
    std::unique_ptr<brelif::PsCmdsAsync> client_ = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());

    // Throws where a test body would use ASSERT, since that macro returns void and cannot stand in
    // a function with a result. GoogleTest reports the exception as a failure of the running test.
    Received nextRequest()
    {
        auto request = server_.next();
        if (!request) throw std::runtime_error("no request reached the server");
        return *request;
    }
};

TEST_F(RrClientWire, RequestsCarryTheCallInThreeFramesWithANewIdEach)
{
    auto adapter = psPoints();
    auto plain = std::make_shared<PlainSetPoints>();
    plain->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({-1.5, 0, 7}));

    // Kept in call order, so calls[i] belongs to the request with id i and, further down, to the
    // text "reply i".
    std::vector<tarn::mox::future<std::string>> calls;
    calls.push_back(client_->PowerOn());
    calls.push_back(client_->SetMirrorPosition(adapter));
    calls.push_back(client_->SetActuationMode(brelif::legpos));
    calls.push_back(client_->SetLegPosition(plain));

    std::vector<Received> requests;
    // The four requests are collected before the first answer, so the calls are pending together
    // and can be answered out of order.
    for (int i = 0; i < 4; ++i) requests.push_back(nextRequest());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Received& r = requests[i];
        // ASSERT rather than EXPECT, because the lines below index into the frames.
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(r.frames[0], PS_TOPIC);
        const auto header = r.header();
        EXPECT_TRUE(header.has_sampleseq());
        EXPECT_EQ(header.sampleseq(), i) << "ids count from 0, one per request";
        EXPECT_TRUE(header.has_typehash());
        EXPECT_EQ(header.typehash(), 0xa6fcbde4u);
        EXPECT_FALSE(header.has_tracecontext()) << "nothing is traced without a tracer provider";
        EXPECT_FALSE(header.has_topicidhash());
        EXPECT_FALSE(header.has_sourcetimestamp());
        const auto request = r.payload<pb::PsCmds_Request>();
        // True only when the required proto2 fields are present, so a request that left one out
        // fails here.
        ASSERT_TRUE(request.IsInitialized());
        EXPECT_EQ(request.header().ByteSizeLong(), 0u) << "an empty request header";
    }
    // The lambda's deduced return type drops the reference, so the command is copied out of the
    // freshly parsed request and does not dangle when that temporary goes.
    const auto data = [&](std::size_t i) { return requests[i].payload<pb::PsCmds_Request>().data(); };
    EXPECT_EQ(data(0).request_case(), pb::PsCmds_Call::kPowerOn) << "an empty _In message still selects the command";
    EXPECT_EQ(data(1).request_case(), pb::PsCmds_Call::kSetMirrorPosition);
    EXPECT_TRUE(data(1).setmirrorposition().set_points().absolute());
    EXPECT_EQ(setpoints(data(1).setmirrorposition().set_points()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(data(2).setactuationmode().mode(), pb::legpos);
    EXPECT_EQ(data(3).request_case(), pb::PsCmds_Call::kSetLegPosition);
    ASSERT_TRUE(data(3).setlegposition().set_points().has_absolute()) << "copied through the getters";
    EXPECT_FALSE(data(3).setlegposition().set_points().absolute());
    EXPECT_EQ(setpoints(data(3).setlegposition().set_points()), (std::vector<double>{-1.5, 0, 7}));

    // Answered in reverse order, each reply completes its own request.
    for (std::size_t i = requests.size(); i-- > 0;) {
        // The loop condition compares before it decrements, so four requests give i = 3, 2, 1, 0
        // here, and the unsigned index is never used after it wraps.
        const auto call = requests[i].payload<pb::PsCmds_Request>().data();
        // The reply is built from the request's own command, and its text carries the index; a
        // reply matched by arrival order would hand "reply 3" to the first call.
        server_.answer(requests[i], completedReply<pb::PsCmds_Reply>(call, "reply " + std::to_string(i)));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(settled(calls[i]), value("reply " + std::to_string(i)));
    }
}

TEST_F(RrClientWire, EachClientCountsItsOwnIds)
{
    // Same command set and topic as client_, so only a counter held per client can make its first
    // id 0 again.
    auto other = makeClient<brelif::PsCmdsAsync>(mox_, server_.uri());
    auto sa = makeClient<brelif::SaCmdsAsync>(mox_, server_.uri("SaCmds"));
    auto a = client_->PowerOn();
    auto b = client_->Stop();
    auto c = other->Stop();
    auto d = sa->PowerOn();
    // Grouped by type hash, since the two PsCmds clients send the same hash and topic and their
    // requests cannot be told apart here.
    std::map<std::uint32_t, std::vector<std::uint32_t>> idsByHash;
    std::set<std::string> topics;
    for (int i = 0; i < 4; ++i) {
        const Received r = nextRequest();
        idsByHash[r.header().typehash()].push_back(r.id());
        topics.insert(r.frames[0]);
    }
    // Requests of different clients may arrive in any order, so the ids are sorted first: 0 and 1
    // from client_, 0 from other, giving {0, 0, 1}.
    std::sort(idsByHash[0xa6fcbde4u].begin(), idsByHash[0xa6fcbde4u].end());
    EXPECT_EQ(idsByHash[0xa6fcbde4u], (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(idsByHash[0x9c6c85b3u], (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(topics, (std::set<std::string>{PS_TOPIC,
                                             tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("SaCmds"))}));
}

TEST_F(RrClientWire, RefusedArgumentsSendNothing)
{
    tracetest::RecordingTracing tracing;
    auto sa = makeClient<brelif::SaCmdsAsync>(mox_, server_.uri("SaCmds"));
    // The futures are discarded inside these lambdas, so a refusal is seen only if the call itself
    // throws; an error delivered through the future would go unnoticed and fail the comparison.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"PsCmds SetMirrorPosition", [&] { client_->SetMirrorPosition(nullptr); }},
        {"PsCmds SetLegPosition", [&] { client_->SetLegPosition(nullptr); }},
        {"SaCmds SetMirrorShape", [&] { sa->SetMirrorShape(nullptr); }},
        {"SaCmds SetLegPosition", [&] { sa->SetLegPosition(nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        // The comma expression gives outcomeOf a string to return: a call that did not throw would
        // yield an empty result instead of the expected exception.
        EXPECT_EQ(outcomeOf([&] { return call(), std::string(); }),
                  (Outcome{"DataEntityNullException", "Parameter set_points is NULL"}))
            << name;
    }
    // A number outside the enumeration, through a cast, never reaches an
    // asserting protobuf setter.
    for (unsigned mode : {3u, 0xffffffffu}) {
        // The number is printed unsigned, so the second value has to appear as 4294967295 and not
        // as -1.
        const auto outcome =
            outcomeOf([&] { return client_->SetActuationMode(brelif::ActuationMode(mode)), std::string(); });
        EXPECT_EQ(outcome,
                  (Outcome{"MoxException", "Parameter mode is not a valid ActuationMode: " + std::to_string(mode)}));
        EXPECT_EQ(outcomeOf([&] { return sa->SetActuationMode(brelif::ActuationMode(mode)), std::string(); }).kind,
                  "MoxException");
    }
    // Absence can only be shown by waiting: a request that slipped out has 200 ms to arrive. This
    // one wait covers the null arguments and the bad modes of both clients.
    EXPECT_FALSE(server_.next(200ms)) << "nothing was sent";
    EXPECT_TRUE(tracing.provider().spans().empty()) << "refused before any span";
}

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Each pass takes a name, a number and a unit, and the loop ends at the first entry that does
    // not fit that pattern. MemAvailable stands near the top of the file, ahead of the entries
    // without a unit.
    while (meminfo >> key >> kib >> unit) {
        // The kernel reports KiB: 8000000 becomes 8192000000 bytes.
        if (key == "MemAvailable:") return kib * 1024;
    }
    // Zero is below the caller's threshold, so a system without this file skips the large test
    // instead of risking its memory.
    return 0;
}

// Protobuf writes no message over 2^31-1 bytes: such a request is refused with
// its size before it takes an id or reaches the socket, and the client goes on.
// The set points' copy in the request takes 2 GiB; this test holds the lock
// "large_memory" (large_memory_tests.cmake).
TEST_F(RrClientWire, ARequestOverTwoGibibytesIsRefusedBeforeSending)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator maps the 2 GiB copy in small pages: tens of seconds under load";
#endif
    // 268435456 doubles of 8 bytes are 2147483648 bytes, already one more than the limit before
    // anything else is added. The text expected below has 31 bytes more, for the rest of the
    // message.
    constexpr int COUNT = 1 << 28;  // doubles: 2 GiB of payload
    if (availableMemory() < (std::uint64_t(5) << 30)) GTEST_SKIP() << "needs 5 GiB of available memory";
    ClientLog log;
    {
        // Declared in an inner block so that the huge message is released before the client is
        // used again.
        auto points = std::make_shared<brelif::wql::PsPositionSetPointsSvImpl>();
        // Values left unwritten: pages never written take no memory, so only
        // the request's copy does.
        auto& setpoints = *points->getWqlMessage()->mutable_setpoint_vector();
        setpoints.Reserve(COUNT);
        // Raises the element count without writing the elements, and is valid only after Reserve()
        // has made room for them.
        setpoints.AddNAlreadyReserved(COUNT);
        const std::string text = "Request of 2147483679 bytes is larger than 2147483647 bytes";
        // A call that went through would give the result "sent", which cannot be mistaken for the
        // exception.
        EXPECT_EQ(outcomeOf([&] { return client_->SetMirrorPosition(points), std::string("sent"); }),
                  (Outcome{"MoxException", text}));
        EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, text), 1u);
    }
    auto next = client_->PowerOn();
    const Received request = nextRequest();
    EXPECT_EQ(request.id(), 0u) << "the refused request took no id";
    EXPECT_EQ(request.payload<pb::PsCmds_Request>().data().request_case(), pb::PsCmds_Call::kPowerOn)
        << "nothing went before it";
    server_.answer(request, psReply(0, "on"));
    EXPECT_EQ(settled(next), value("on"));
}

// One row of the reply table. The frames come from a function because the request id is known only
// once the call has been made; its lambdas capture nothing, so a plain function pointer holds
// them.
struct ReplyCase {
    const char* name;
    Frames (*frames)(std::uint32_t id);
    Outcome expected;
};

// The partial form skips the check for required fields, so tests can put incomplete messages on
// the wire.
std::string bytesOf(const google::protobuf::Message& message)
{
    return message.SerializePartialAsString();
}

// Takes the message by its base type, so a full reply and a bare reply header both fit in the
// reply frame.
Frames reply(std::uint32_t id, const google::protobuf::Message& message)
{
    return ScriptedServer::replyFrames(id, bytesOf(message));
}

TEST_F(RrClientWire, RepliesSettleTheCallAsTheirCodeSays)
{
    const ReplyCase cases[] = {
        {"code 0 with a result", [](std::uint32_t id) { return reply(id, psReply(0, "powered")); }, value("powered")},
        {"code 0 with an empty result", [](std::uint32_t id) { return reply(id, psReply(0, "")); }, value("")},
        {"code 0 without data",
         [](std::uint32_t id) {
             // Success does not depend on data being there: without it the result reads as the
             // empty string.
             pb::PsCmds_Reply r;
             r.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
             return reply(id, r);
         },
         value("")},
        {"a header without a code, which reads as code 0",
         [](std::uint32_t id) {
             // Calling mutable_header() is enough to make the header present, though empty;
             // without it the reply would have no header at all.
             pb::PsCmds_Reply r;
             r.mutable_header();
             r.mutable_data()->mutable_poweron()->set_retval("nocode");
             return reply(id, r);
         },
         value("nocode")},
        {"code 0 with the result of another command",
         [](std::uint32_t id) {
             // The call made below is PowerOn, so a result stored under stop is not picked up, and
             // PowerOn's own result reads as empty.
             pb::PsCmds_Reply r = psReply(0);
             r.mutable_data()->mutable_stop()->set_retval("stopped");
             return reply(id, r);
         },
         value("")},
        {"code 0 with a result and a command failure",
         [](std::uint32_t id) {
             // Both are set, and the failure wins: code 0 says only that the request was
             // completed, not that the command succeeded.
             pb::PsCmds_Reply r = psReply(0, "powered");
             r.mutable_data()->mutable_poweron()->mutable_exkivexception()->set_desc("limit reached");
             return reply(id, r);
         },
         {"KivExceptionImpl", "limit reached"}},
        {"code 0 with a command failure without description",
         [](std::uint32_t id) {
             // Here the failure's presence decides, not its text: an empty description still makes
             // the call fail.
             pb::PsCmds_Reply r = psReply(0);
             r.mutable_data()->mutable_poweron()->clear_retval();
             r.mutable_data()->mutable_poweron()->mutable_exkivexception()->set_desc("");
             return reply(id, r);
         },
         {"KivExceptionImpl", ""}},
        {"code 1",
         [](std::uint32_t id) { return reply(id, psReply(1)); },
         {"MoxException", "Code:1 Message:Unknown error message"}},
        {"code 4 with its message",
         [](std::uint32_t id) {
             pb::PsCmds_Reply r = psReply(4);
             r.mutable_header()->set_message("Invalid Request: Request parsing failed");
             return reply(id, r);
         },
         {"MoxException", "Code:4 Message:Invalid Request: Request parsing failed"}},
        {"code 6 without message",
         [](std::uint32_t id) { return reply(id, psReply(6)); },
         {"MoxException", "Code:6 Message:Unknown error message"}},
        {"code 6 with an empty message",
         [](std::uint32_t id) {
             // A message that is present but empty is shown as it is; the substitute "Unknown
             // error message" appears only when the field is absent, as in the case before.
             pb::PsCmds_Reply r = psReply(6);
             r.mutable_header()->set_message("");
             return reply(id, r);
         },
         {"MoxException", "Code:6 Message:"}},
        {"code 7 with data, which is not looked at",
         [](std::uint32_t id) {
             // A nonzero code settles the call by itself, so the result "ignored" must not come
             // through. Codes 7, 8 and 9 have exception types of their own; the other nonzero
             // codes in this table give a plain MoxException.
             pb::PsCmds_Reply r = psReply(7);
             r.mutable_header()->set_message("boom");
             r.mutable_data()->mutable_poweron()->set_retval("ignored");
             return reply(id, r);
         },
         {"UnhandledRemoteException", "Code:7 Message:boom"}},
        {"code 8",
         [](std::uint32_t id) { return reply(id, psReply(8)); },
         {"DataEntityNullException", "Code:8 Message:Unknown error message"}},
        {"code 9",
         [](std::uint32_t id) {
             pb::PsCmds_Reply r = psReply(9);
             r.mutable_header()->set_message("type hash mismatch");
             return reply(id, r);
         },
         {"HashMismatchException", "Code:9 Message:type hash mismatch"}},
        {"a bare reply header with code 6",
         [](std::uint32_t id) {
             // The header is sent as the whole reply frame, not inside a PsCmds_Reply, so the
             // client has to read the frame a second way to find the code.
             tarn::mox::wql::rr::ReplyHeader h;
             h.set_code(tarn::mox::wql::rr::NO_SUCH_METHOD);
             return reply(id, h);
         },
         {"MoxException", "Code:6 Message:Unknown error message"}},
        {"a bare reply header with code 0",
         [](std::uint32_t id) {
             tarn::mox::wql::rr::ReplyHeader h;
             h.set_code(tarn::mox::wql::rr::COMPLETED);
             return reply(id, h);
         },
         value("")},
        // Codes the middleware's CompletionCode lacks: proto2 keeps them as
        // unknown fields. Field 1 (code) as a varint, field 2 the message.
        {"a code the middleware does not know",
         [](std::uint32_t id) { return ScriptedServer::replyFrames(id, std::string("\x0a\x02\x08\x2a", 4)); },
         {"MoxException", "Code:42 Message:Unknown error message"}},
        {"an unknown code with a message, in a bare header",
         [](std::uint32_t id) { return ScriptedServer::replyFrames(id, std::string("\x08\x2a\x12\x02hi", 6)); },
         {"MoxException", "Code:42 Message:hi"}},
        {"a negative code",
         [](std::uint32_t id) {
             // Protobuf sends a negative enum value sign-extended to 64 bits, as a ten-byte
             // varint; the code must keep its sign to be reported as -3.
             return ScriptedServer::replyFrames(
                 id, std::string("\x0a\x0b\x08\xfd\xff\xff\xff\xff\xff\xff\xff\xff\x01", 13));
         },
         {"MoxException", "Code:-3 Message:Unknown error message"}},
    };
    for (const auto& c : cases) {
        // One call at a time, settled before the next is made, so nextRequest() can only return
        // the request of this case.
        auto call = client_->PowerOn();
        const Received request = nextRequest();
        server_.send(request.peer, c.frames(request.id()));
        EXPECT_EQ(settled(call), c.expected) << c.name;
    }
}

TEST_F(RrClientWire, IllFormedRepliesAreDroppedWholeAndLogged)
{
    struct Case {
        const char* name;
        // A std::function, unlike the pointer in ReplyCase, because several of these lambdas
        // capture the serialized reply below.
        std::function<Frames(std::uint32_t id)> frames;
        const char* warning;
    };
    // A valid reply, so in the cases that use it only the altered frame is at fault. Its text
    // "ill" would show up in the call's result if such a message were accepted.
    const std::string ok = bytesOf(psReply(0, "ill"));
    const Case cases[] = {
        {"topic frame of 7 bytes",
         [&](std::uint32_t id) {
             auto f = ScriptedServer::replyFrames(id, ok);
             // One byte short of the minimum of 8; TopicFramesOfEightBytesOrMoreAreAccepted covers
             // the other side of the limit.
             f[0].resize(7);
             return f;
         },
         "ClientAsync: expecting topic id frame to be at least 8 bytes "},
        {"no header", [](std::uint32_t) { return Frames{PS_TOPIC}; }, "Malformed message received, missing frames."},
        {"a header that does not parse",
         [&](std::uint32_t) {
             return Frames{PS_TOPIC, "\xff\xff", ok};
         },
         "Parsing wqlHeader failed for ASyncClient socket"},
        {"no reply frame",
         [&](std::uint32_t id) {
             auto f = ScriptedServer::replyFrames(id, ok);
             // Leaves the topic and header frames, so the id is readable and only the reply is
             // missing.
             f.pop_back();
             return f;
         },
         "Malformed message received, missing frames."},
        {"a header without request id",
         [&](std::uint32_t) {
             // An empty frame parses as a header with no fields set, so this gets past the parse
             // check and fails on the missing id instead.
             return Frames{PS_TOPIC, "", ok};
         },
         "Malformed header received (missing sample seq)."},
        {"a reply frame that is no reply",
         [](std::uint32_t id) { return ScriptedServer::replyFrames(id, "\x0a\x05garbage"); },
         "Reply not recognized for ASyncClient socket. Ignoring reply!"},
        {"a reply that lacks a required field, which is no bare header either",
         [](std::uint32_t id) {
             // The header is complete and its code would settle the call, yet the frame is refused
             // because a required field deeper in the data is missing.
             pb::PsCmds_Reply r = psReply(7);
             r.mutable_data()->mutable_poweron()->mutable_exkivexception();  // without its desc
             return ScriptedServer::replyFrames(id, r.SerializePartialAsString());
         },
         "Reply not recognized for ASyncClient socket. Ignoring reply!"},
        {"no reply, and a surplus frame",
         [](std::uint32_t id) {
             auto f = ScriptedServer::replyFrames(id, "\x12");
             // The surplus frame has to go together with the refused reply: read as a message of
             // its own, it would cause a second warning and break the count of one.
             f.push_back(PS_TOPIC);
             return f;
         },
         "Reply not recognized for ASyncClient socket. Ignoring reply!"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the counts below cover this case alone.
        ClientLog log;
        auto call = client_->PowerOn();
        const Received request = nextRequest();
        server_.send(request.peer, c.frames(request.id()));
        // The client neither completes nor fails the call on a message it drops, which is why the
        // same request can still be answered below.
        EXPECT_FALSE(settles(call, 200ms)) << c.name << ": the request stays pending";
        // The next message is read from its own first frame: nothing of the
        // ill-formed one is left behind.
        server_.answer(request, psReply(0, "well-formed"));
        EXPECT_EQ(settled(call), value("well-formed")) << c.name;
        // This count takes in any warning and the next only the expected text; both being 1 means
        // that the expected line was the only one.
        EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL), 1u) << c.name;
        EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL, c.warning), 1u) << c.name;
    }
}

// What a peer's ill-formed replies make the client log is rate limited, and
// the protobuf runtime's own lines (bad UTF-8 in a result) go the same way,
// not to standard error.
TEST_F(RrClientWire, AFloodOfIllFormedRepliesLogsABoundedNumberOfLines)
{
    // Parses as a reply, but its result is not valid UTF-8, which makes the protobuf runtime log a
    // line of its own.
    const std::string badUtf8 = bytesOf(psReply(0, "\xff\xfe"));
    auto call = client_->PowerOn();
    const Received request = nextRequest();
    // Captures from the parent logger, to take in the client's lines and those forwarded from
    // protobuf together.
    pstest::Log4cplusCapture log("qar.mox", log4cplus::INFO_LOG_LEVEL);
    pstest::StderrCapture stderrCapture;
    // Three messages a round, so 600 in all, far more than the lines allowed below.
    constexpr int ROUNDS = 200;
    const auto start = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        server_.send(request.peer, ScriptedServer::replyFrames(request.id(), "\x0a\x05garbage"));
        server_.send(request.peer, Frames{PS_TOPIC, "", bytesOf(psReply(0, "no id"))});
        // Only one request was made on this client, so an id 1000 higher matches nothing, and the
        // reply is dropped after it has been parsed.
        server_.send(request.peer, ScriptedServer::replyFrames(request.id() + 1000, badUtf8));  // never pending
    }
    // Sent after the flood, to show that the pending request survived it and can still be
    // completed.
    server_.answer(request, psReply(0, "after the flood"));
    EXPECT_EQ(settled(call), value("after the flood"));
    // Measured until the last answer has settled, because the number of lines a rate limit lets
    // through grows with time.
    const auto elapsed = Clock::now() - start;

    const auto lines = log.lines();
    // The 2 stands for two separately limited sources, so the bound covers the sum of their lines.
    EXPECT_LE(lines.size(), pstest::rateLimitBound(2, elapsed)) << "the client's limit and protobuf's";
    // Lines from protobuf may come first, so the client's first line is looked up by its logger
    // name instead of taken from the front.
    const auto first =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.logger == "qar.mox.wql.client"; });
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(first->text, "Reply not recognized for ASyncClient socket. Ignoring reply!") << "the first as it came";
    EXPECT_GE(log.count(log4cplus::ERROR_LOG_LEVEL, "contains invalid UTF-8 data"), 1u);
    // Protobuf's default handler starts its lines on standard error with this word, so finding
    // none means the lines went elsewhere.
    EXPECT_EQ(stderrCapture.text().find("libprotobuf"), std::string::npos);
}

// The fallback of a bare reply header is the usual road of a code 6: quiet.
TEST_F(RrClientWire, ABareHeaderReplyMakesProtobufLogNothing)
{
    auto call = client_->PowerOn();
    const Received request = nextRequest();
    // Both captures start after the request has arrived and before the reply is sent, so they
    // cover the handling of the reply.
    pstest::Log4cplusCapture log("qar.mox.wql.internal");
    pstest::StderrCapture stderrCapture;
    tarn::mox::wql::rr::ReplyHeader header;
    header.set_code(tarn::mox::wql::rr::NO_SUCH_METHOD);
    server_.send(request.peer, reply(request.id(), header));
    EXPECT_EQ(settled(call), (Outcome{"MoxException", "Code:6 Message:Unknown error message"}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(stderrCapture.text().find("libprotobuf"), std::string::npos);
}

TEST_F(RrClientWire, TopicFramesOfEightBytesOrMoreAreAccepted)
{
    for (std::size_t size : {8u, 9u, 64u}) {
        auto call = client_->PowerOn();
        const Received request = nextRequest();
        auto frames = ScriptedServer::replyFrames(request.id(), bytesOf(psReply(0, "ok")));
        // Cuts or pads the topic frame to the wanted size. The call must still complete, so what
        // follows the first 8 bytes does not decide whether a reply is accepted.
        frames[0].resize(size, 'x');
        server_.send(request.peer, frames);
        EXPECT_EQ(settled(call), value("ok")) << size;
    }
}

TEST_F(RrClientWire, SurplusFramesGoWithTheirReply)
{
    auto first = client_->PowerOn();
    // A second call is pending while the surplus frame arrives, so a client that lost its place in
    // the stream would fail to complete this one.
    auto second = client_->PowerOn();
    const Received a = nextRequest();
    const Received b = nextRequest();
    auto frames = reply(a.id(), psReply(0, "first"));
    frames.push_back(PS_TOPIC);  // looks like the start of another message
    server_.send(a.peer, frames);
    EXPECT_EQ(settled(first), value("first"));
    server_.answer(b, psReply(0, "second"));
    EXPECT_EQ(settled(second, 2000ms), value("second")) << "the surplus frame was taken for the next reply";
}

TEST_F(RrClientWire, ASecondReplyToAnAnsweredRequestIsDroppedSilently)
{
    ClientLog log;
    auto call = client_->PowerOn();
    const Received request = nextRequest();
    server_.answer(request, psReply(0, "once"));
    server_.answer(request, psReply(0, "twice"));
    EXPECT_EQ(settled(call), value("once"));
    // A further round trip gives the client time to read the duplicate before the log is checked;
    // looking straight after the first result could miss a late warning.
    auto next = client_->PowerOn();
    server_.answer(nextRequest(), psReply(0, "next"));
    EXPECT_EQ(settled(next), value("next"));
    EXPECT_EQ(log.count(log4cplus::WARN_LOG_LEVEL), 0u);
}

TEST_F(RrClientWire, AnotherProtocolVersionFailsEveryPendingRequest)
{
    ClientLog log;
    auto a = client_->PowerOn();
    auto b = client_->Stop();
    const Received request = nextRequest();
    // Taken only to be sure that the second request has gone out too, so two calls are pending
    // when the reply arrives and the log must say 2.
    nextRequest();
    // The last argument is the protocol version put in the frames. The reply names only the first
    // request, yet both calls fail, since the mismatch ends the connection and not just one call.
    server_.send(request.peer, ScriptedServer::replyFrames(request.id(), bytesOf(psReply(0, "v2")), 2));
    EXPECT_EQ(settled(a), (Outcome{"MoxException", "Client disconnected"}));
    EXPECT_EQ(settled(b), (Outcome{"MoxException", "Client disconnected"}));
    EXPECT_TRUE(
        log.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.wql.client", "Wql ClientAsync: VERSION MISMATCH!!!!!"));
    EXPECT_TRUE(log.contains(log4cplus::INFO_LOG_LEVEL, "qar.mox.wql.client", "Cancel 2 pending requests. "));
    // The client goes on.
    auto c = client_->PowerOn();
    // The reply goes to the peer of the new request, not to the one saved before the disconnect.
    server_.answer(nextRequest(), psReply(0, "after"));
    EXPECT_EQ(settled(c), value("after"));
}

TEST_F(RrClientWire, HeartbeatAnswersAreTwoFramesTheSecondEmpty)
{
    // Connects without making a call, so what the server receives afterwards does not stem from a
    // command.
    ASSERT_TRUE(settles(client_->asyncConnect()));
    // This wait also gives the heartbeats time to arrive: at one a second, 2.5 seconds leave room
    // for about two.
    EXPECT_FALSE(server_.next(2500ms)) << "no request was made";
    const auto heartbeats = server_.heartbeats();
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(heartbeats.empty()) << "the middleware asks for one every second";
    for (const auto& h : heartbeats) {
        ASSERT_EQ(h.frames.size(), 2u);
        EXPECT_EQ(h.frames[0], PS_TOPIC);
        EXPECT_EQ(h.frames[1], "");
    }
}

}  // namespace
