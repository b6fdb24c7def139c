#pragma once
// The tracing interface that the middleware's request/reply calls use, under
// OpenTelemetry's names: OpenTelemetry's C++ API is not packaged here, so this
// is the least of it that the calls need. No exporter, no sampling, no
// propagation other than the W3C traceparent text of tarn/mox/util/Tracing.hpp.

#include <array>
#include <cstdint>
#include <string_view>

namespace opentelemetry {
namespace trace {

// OpenTelemetry's span kinds and their numbers.
enum class SpanKind : int {
    kInternal = 0,
    kServer = 1,
    kClient = 2,
    kProducer = 3,
    kConsumer = 4,
};

// Where a span sits: its trace and its own id, as W3C trace context has them.
struct SpanContext {
    std::array<std::uint8_t, 16> traceId{};
    std::array<std::uint8_t, 8> spanId{};
    bool sampled = false;

    // Both ids non-zero.
    bool IsValid() const;
};

// One timed operation of a trace. Spans are made by a Tracer; what they record
// and where it goes is the provider's.
class Span {
public:
    virtual ~Span();
    virtual void SetAttribute(std::string_view key, std::string_view value) = 0;
    // Ends the span now; later calls do nothing.
    virtual void End() = 0;
    virtual SpanContext GetContext() const = 0;
};

}  // namespace trace
}  // namespace opentelemetry
