#pragma once
// The middleware's tracing helpers for request/reply calls: a client opens a
// span per call and sends its context with the request; a server continues
// that trace in a span of its own and makes it the serving thread's active
// span. The context travels as a W3C traceparent text,
// "00-<32 hex trace id>-<16 hex span id>-<2 hex flags>".

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "opentelemetry/trace/Span.hpp"

namespace tarn {
namespace mox {
namespace util {
namespace tracing {

using SpanPtr = std::shared_ptr<opentelemetry::trace::Span>;
using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A client span from the tracer `tracerName` of the global provider, with the
// attributes in order. It continues the trace of the calling thread's active
// span unless `newTrace`. Null when the provider gives no such tracer.
SpanPtr startSpan(std::string_view tracerName, std::string_view spanName, Attributes attributes, bool newTrace);

// The span's traceparent; empty for a null span or one without a valid context.
std::string serializeSpan(const SpanPtr& span);

// A span of `kind` from the tracer `serviceName` that continues the trace of
// the traceparent `traceContext`, or starts a new one when the text is not a
// traceparent. Null when the provider gives no such tracer.
SpanPtr createSpan(std::string_view serviceName, std::string_view spanName, const std::string& traceContext,
                   opentelemetry::trace::SpanKind kind);

// The active span of each thread: what startSpan continues.
class ScopeManager {
public:
    virtual ~ScopeManager();
    // Makes `span` the calling thread's active span until another replaces
    // it; returns the one it replaces.
    virtual SpanPtr activate(SpanPtr span);
    virtual SpanPtr activeSpan() const;
};

class ScopeManagerFactory {
public:
    static ScopeManager& getScopeManager();
};

}  // namespace tracing
}  // namespace util
}  // namespace mox
}  // namespace tarn
