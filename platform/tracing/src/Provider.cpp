/*
 * Holds one provider for the whole process behind a mutex and hands out shared copies of it, so a
 * caller keeps its provider alive while another thread replaces it.
 */
#include "opentelemetry/trace/Provider.hpp"

#include <algorithm>
#include <mutex>

namespace opentelemetry {
namespace trace {

namespace {

class NoTracerProvider : public TracerProvider {
public:
    std::shared_ptr<Tracer> GetTracer(std::string_view, std::string_view, std::string_view) override { return nullptr; }
};

std::mutex providerMutex;

std::shared_ptr<TracerProvider>& current()
{
    // Built on first use, so a call made during another file's static initialization already finds
    // a provider.
    static std::shared_ptr<TracerProvider> provider = std::make_shared<NoTracerProvider>();
    return provider;
}

bool allZero(const std::uint8_t* begin, const std::uint8_t* end)
{
    return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool SpanContext::IsValid() const
{
    return !allZero(traceId.data(), traceId.data() + traceId.size()) &&
           !allZero(spanId.data(), spanId.data() + spanId.size());
}

Span::~Span() = default;
Tracer::~Tracer() = default;
TracerProvider::~TracerProvider() = default;

std::shared_ptr<TracerProvider> Provider::GetTracerProvider()
{
    std::lock_guard<std::mutex> lock(providerMutex);
    return current();
}

void Provider::SetTracerProvider(std::shared_ptr<TracerProvider> provider)
{
    if (!provider) provider = std::make_shared<NoTracerProvider>();
    std::lock_guard<std::mutex> lock(providerMutex);
    // After the swap the parameter holds the old provider. Parameters outlive the lock, so its
    // destructor runs with the mutex free and may itself call GetTracerProvider.
    current().swap(provider);
}

}  // namespace trace
}  // namespace opentelemetry
