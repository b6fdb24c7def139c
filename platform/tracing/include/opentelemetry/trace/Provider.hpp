#pragma once

#include <memory>

#include "opentelemetry/trace/Tracer.hpp"

namespace opentelemetry {
namespace trace {

// The process's tracer provider. Until one is set, it is a provider that
// gives no tracer, so that nothing is traced.
class Provider {
public:
    static std::shared_ptr<TracerProvider> GetTracerProvider();
    // Null restores the provider that traces nothing.
    static void SetTracerProvider(std::shared_ptr<TracerProvider> provider);
};

}  // namespace trace
}  // namespace opentelemetry
