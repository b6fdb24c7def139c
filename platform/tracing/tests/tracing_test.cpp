// The tracing shim: the provider that traces nothing, spans of a recording
// provider, their W3C traceparent, and the active span of a thread.
#include <gtest/gtest.h>

#include <thread>

#include "mox/testing/RecordingTracer.hpp"
#include "opentelemetry/trace/Provider.hpp"
#include "tarn/mox/util/Tracing.hpp"

namespace {

namespace ot = opentelemetry::trace;
namespace tracing = tarn::mox::util::tracing;

// Relies on no provider being set: one left installed by another test would make the tracer lookup
// succeed and the null checks fail.
TEST(Tracing, NothingIsTracedWithoutAProvider)
{
    EXPECT_EQ(ot::Provider::GetTracerProvider()->GetTracer("PsCmds"), nullptr);
    EXPECT_EQ(tracing::startSpan("PsCmds", "PowerOn", {{"rpc.system", "grpc"}}, false), nullptr);
    EXPECT_EQ(tracing::createSpan("PsCmds", "PsCmds::PowerOn", "", ot::SpanKind::kServer), nullptr);
    EXPECT_EQ(tracing::serializeSpan(nullptr), "");
}

TEST(Tracing, ClientSpanCarriesItsAttributesAndTraceparent)
{
    // The tracing helpers take no provider argument, so the recording has to be the global
    // provider while this object lives.
    tracetest::RecordingTracing recording;
    auto span = tracing::startSpan("PsCmds", "PowerOn", {{"rpc.system", "grpc"}, {"rpc.method", "PowerOn"}}, false);
    ASSERT_NE(span, nullptr);
    const auto spans = recording.provider().spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].tracer, "PsCmds");
    EXPECT_EQ(spans[0].name, "PowerOn");
    EXPECT_EQ(spans[0].kind, ot::SpanKind::kClient);
    EXPECT_FALSE(spans[0].parent.IsValid());
    const std::vector<std::pair<std::string, std::string>> attributes = {{"rpc.system", "grpc"},
                                                                         {"rpc.method", "PowerOn"}};
    EXPECT_EQ(spans[0].attributes, attributes);

    // The recording provider numbers its spans: this is its first.
    EXPECT_EQ(tracing::serializeSpan(span), "00-00000000000000000000000000000001-0000000000000001-01");
    // The test held the only reference, and End was not called. The check below fetches the
    // records again, because `spans` was taken before the span ended.
    span.reset();
    EXPECT_TRUE(recording.provider().spans()[0].ended) << "a span ends with its last reference";
}

TEST(Tracing, ServerSpanContinuesTheTraceItIsGiven)
{
    tracetest::RecordingTracing recording;
    auto client = tracing::startSpan("PsCmds", "Stop", {}, false);
    // The client's context reaches the server span only as text, so this runs serializing and
    // parsing together.
    auto server = tracing::createSpan("PsCmds", "PsCmds::Stop", tracing::serializeSpan(client), ot::SpanKind::kServer);
    ASSERT_NE(server, nullptr);
    const auto spans = recording.provider().spans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].kind, ot::SpanKind::kServer);
    // The parent shows what was parsed from the text. The last check, on the span's own trace id,
    // shows that the new span joined that trace.
    EXPECT_EQ(spans[1].parent.traceId, spans[0].context.traceId);
    EXPECT_EQ(spans[1].parent.spanId, spans[0].context.spanId);
    EXPECT_EQ(spans[1].context.traceId, spans[0].context.traceId);
}

TEST(Tracing, ServerSpanOfAnUnreadableContextStartsATrace)
{
    tracetest::RecordingTracing recording;
    // The first two fail on length, as does the one with a trailing dash, which has 56 characters.
    // The zero ids are well-formed hex and are refused only by the final IsValid check. The last
    // has an underscore where position 2 must be a dash.
    const char* const unreadable[] = {
        "",
        "garbage",
        "01-00000000000000000000000000000001-0000000000000001-01",  // unknown version
        "00-00000000000000000000000000000000-0000000000000001-01",  // zero trace id
        "00-00000000000000000000000000000001-0000000000000000-01",  // zero span id
        "00-0000000000000000000000000000000A-0000000000000001-01",  // upper case
        "00-00000000000000000000000000000001-0000000000000001-01-",
        "00_00000000000000000000000000000001-0000000000000001-01",
    };
    for (const char* text : unreadable) {
        // A span is still expected: an unreadable context costs the link to the caller's trace,
        // not the span itself. Its record stays in the list after the temporary is gone, so back()
        // is the one just made.
        ASSERT_NE(tracing::createSpan("SaCmds", "SaCmds::Stop", text, ot::SpanKind::kServer), nullptr);
        EXPECT_FALSE(recording.provider().spans().back().parent.IsValid()) << text;
    }
}

TEST(Tracing, ActiveSpanOfAThreadIsContinuedByItsCalls)
{
    tracetest::RecordingTracing recording;
    auto& scopes = tracing::ScopeManagerFactory::getScopeManager();
    auto served = tracing::createSpan("PsCmds", "PsCmds::PowerOn", "", ot::SpanKind::kServer);
    // Null because nothing was active on this thread before. The active span outlives a test, so
    // one left behind by an earlier test on this thread would show up here.
    EXPECT_EQ(scopes.activate(served), nullptr);
    EXPECT_EQ(scopes.activeSpan(), served);

    auto nested = tracing::startSpan("SaCmds", "PowerOn", {}, false);
    // Started while `served` is still active, so only the newTrace argument keeps it from becoming
    // a child. Records are in order of creation: served 0, nested 1, fresh 2.
    auto fresh = tracing::startSpan("SaCmds", "PowerOff", {}, true);
    const auto spans = recording.provider().spans();
    EXPECT_EQ(spans[1].parent.spanId, spans[0].context.spanId);
    EXPECT_FALSE(spans[2].parent.IsValid());

    std::thread([&] { EXPECT_EQ(scopes.activeSpan(), nullptr) << "each thread has its own"; }).join();
    // Also the clean-up: without it the thread would keep `served` alive and pass it on as parent
    // to client spans of later tests.
    EXPECT_EQ(scopes.activate(nullptr), served);
    EXPECT_EQ(scopes.activeSpan(), nullptr);
}

TEST(Tracing, RefusedTracerGivesNoSpan)
{
    tracetest::RecordingTracing recording({"WqlPublisherCpp"});
    EXPECT_EQ(ot::Provider::GetTracerProvider()->GetTracer("WqlPublisherCpp"), nullptr);
    // A second name shows that the refusal is by tracer name and that the recording provider is in
    // place.
    EXPECT_NE(ot::Provider::GetTracerProvider()->GetTracer("PsCmds"), nullptr);
}

}  // namespace
