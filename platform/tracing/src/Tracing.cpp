/*
 * Starts spans through the provider that is set at the moment of the call, and turns their
 * contexts into traceparent text and back. The calling thread's active span links the two sides:
 * once a server span has been activated, startSpan on that thread takes it as parent. createSpan
 * neither reads nor sets the active span, so its caller has to activate the result.
 */
#include "tarn/mox/util/Tracing.hpp"

#include <cstddef>

#include "opentelemetry/trace/Provider.hpp"

namespace tarn {
namespace mox {
namespace util {
namespace tracing {

namespace ot = opentelemetry::trace;

namespace {

thread_local SpanPtr activeOnThisThread;

const char HEX[] = "0123456789abcdef";

template <std::size_t N>
void putHex(std::string& out, const std::array<std::uint8_t, N>& bytes)
{
    for (std::uint8_t b : bytes) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0x0f]);
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // W3C trace context is lower case
}

template <std::size_t N>
bool getHex(std::string_view text, std::array<std::uint8_t, N>& bytes)
{
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "af" gives 10 << 4 | 15 = 175.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// "00-<trace id>-<span id>-<flags>"; an invalid context for anything else.
ot::SpanContext parseTraceparent(std::string_view text)
{
    ot::SpanContext context;
    std::array<std::uint8_t, 1> version{};
    std::array<std::uint8_t, 1> flags{};
    // 55 is 2 + 1 + 32 + 1 + 16 + 1 + 2. The length is tested first because the indexing and the
    // substr offsets after it rely on it.
    if (text.size() != 55 || text[2] != '-' || text[35] != '-' || text[52] != '-' ||
        !getHex(text.substr(0, 2), version) || version[0] != 0 || !getHex(text.substr(3, 32), context.traceId) ||
        !getHex(text.substr(36, 16), context.spanId) || !getHex(text.substr(53, 2), flags)) {
        // A fresh context, since getHex may already have filled part of the local one before it
        // failed.
        return {};
    }
    // Only the lowest bit counts: flags "03" read as sampled, "02" as not.
    context.sampled = (flags[0] & 0x01) != 0;
    return context.IsValid() ? context : ot::SpanContext{};
}

std::shared_ptr<ot::Tracer> tracer(std::string_view name)
{
    return ot::Provider::GetTracerProvider()->GetTracer(name);
}

}  // namespace

SpanPtr startSpan(std::string_view tracerName, std::string_view spanName, Attributes attributes, bool newTrace)
{
    auto found = tracer(tracerName);
    if (!found) return nullptr;
    ot::StartSpanOptions options;
    options.kind = ot::SpanKind::kClient;
    // Otherwise the parent keeps its zero ids, which makes it invalid and so starts a new trace.
    if (!newTrace && activeOnThisThread) options.parent = activeOnThisThread->GetContext();
    SpanPtr span = found->StartSpan(spanName, options);
    if (span) {
        for (const auto& [key, value] : attributes) span->SetAttribute(key, value);
    }
    return span;
}

std::string serializeSpan(const SpanPtr& span)
{
    if (!span) return {};
    const ot::SpanContext context = span->GetContext();
    if (!context.IsValid()) return {};
    std::string text = "00-";
    putHex(text, context.traceId);
    text += '-';
    putHex(text, context.spanId);
    text += context.sampled ? "-01" : "-00";
    return text;
}

SpanPtr createSpan(std::string_view serviceName, std::string_view spanName, const std::string& traceContext,
                   ot::SpanKind kind)
{
    auto found = tracer(serviceName);
    if (!found) return nullptr;
    ot::StartSpanOptions options;
    options.kind = kind;
    options.parent = parseTraceparent(traceContext);
    return found->StartSpan(spanName, options);
}

ScopeManager::~ScopeManager() = default;

SpanPtr ScopeManager::activate(SpanPtr span)
{
    // The swap leaves the replaced span in the parameter. A caller can pass the returned span to
    // activate again to restore it.
    activeOnThisThread.swap(span);
    return span;
}

SpanPtr ScopeManager::activeSpan() const
{
    return activeOnThisThread;
}

ScopeManager& ScopeManagerFactory::getScopeManager()
{
    // One instance serves all threads, because the state it works on is thread-local and not a
    // member.
    static ScopeManager manager;
    return manager;
}

}  // namespace tracing
}  // namespace util
}  // namespace mox
}  // namespace tarn
