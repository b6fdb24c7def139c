#pragma once

#include <memory>
#include <string_view>

#include "opentelemetry/trace/Span.hpp"

namespace opentelemetry {
namespace trace {

struct StartSpanOptions {
    SpanKind kind = SpanKind::kInternal;
    // An invalid parent makes the span the first of a new trace.
    SpanContext parent;
};

class Tracer {
public:
    virtual ~Tracer();
    virtual std::shared_ptr<Span> StartSpan(std::string_view name, const StartSpanOptions& options = {}) = 0;
};

class TracerProvider {
public:
    virtual ~TracerProvider();
    // Null when the provider traces nothing under that name.
    virtual std::shared_ptr<Tracer> GetTracer(std::string_view name, std::string_view version = "",
                                              std::string_view schemaUrl = "") = 0;
};

}  // namespace trace
}  // namespace opentelemetry
