/*
 * Keeps an in-memory record of the spans started through the OpenTelemetry interfaces, so that a
 * test can read them back. A provider hands out tracers, a tracer adds one shared record per span
 * to the provider's list, and the span then writes its attributes and its end into that same
 * record. One mutex in the provider guards the list and the later writes. Tracers and spans hold
 * the provider by shared pointer, so they stay usable after the guard object that installed it is
 * gone.
 */
#pragma once
// A tracer provider that records every span it makes, for tests of what the
// clients and servers trace. Installed for the life of a RecordingTracing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "opentelemetry/trace/Provider.hpp"

namespace tracetest {

namespace ot = opentelemetry::trace;

struct RecordedSpan {
    std::string tracer;
    std::string name;
    ot::SpanKind kind = ot::SpanKind::kInternal;
    ot::SpanContext context;
    ot::SpanContext parent;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Stays false while the span is open, so a test can tell a span left running from a finished
    // one.
    bool ended = false;
};

struct TracerRequest {
    std::string name;
    std::string version;
    std::string schemaUrl;
};

// Must be owned by a shared_ptr before GetTracer is called, since shared_from_this throws
// std::bad_weak_ptr otherwise.
class RecordingProvider : public ot::TracerProvider, public std::enable_shared_from_this<RecordingProvider> {
public:
    // Tracers of the names in `refused` are not given.
    explicit RecordingProvider(std::set<std::string> refused = {}) : refused_(std::move(refused)) {}

    std::shared_ptr<ot::Tracer> GetTracer(std::string_view name, std::string_view version,
                                          std::string_view schemaUrl) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Noted before the refusal check, so refused names show up in requests() too.
            requests_.push_back({std::string(name), std::string(version), std::string(schemaUrl)});
        }
        if (refused_.count(std::string(name)) != 0) return nullptr;
        return std::make_shared<RecordingTracer>(shared_from_this(), std::string(name));
    }

    // Copies, as they are now.
    std::vector<RecordedSpan> spans() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<RecordedSpan> out;
        // Copies the record, not the pointer: an open span may still change its record on another
        // thread once the lock is released.
        for (const auto& span : spans_) out.push_back(*span);
        return out;
    }

    std::vector<TracerRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Ended with End() or, like the spans of OpenTelemetry's SDK, when its last
    // reference goes.
    class RecordingSpan : public ot::Span {
    public:
        RecordingSpan(std::shared_ptr<RecordingProvider> owner, std::shared_ptr<RecordedSpan> record)
            : owner_(std::move(owner)), record_(std::move(record))
        {
        }
        // After an explicit End() this only sets the flag again.
        ~RecordingSpan() override { End(); }
        void SetAttribute(std::string_view key, std::string_view value) override
        {
            std::lock_guard<std::mutex> lock(owner_->mutex_);
            // Appends without looking for the key: a key set twice gives two entries, in call
            // order.
            record_->attributes.emplace_back(std::string(key), std::string(value));
        }
        void End() override
        {
            std::lock_guard<std::mutex> lock(owner_->mutex_);
            record_->ended = true;
        }
        // Needs no lock, as the context is complete before the span exists and is not written
        // again.
        ot::SpanContext GetContext() const override { return record_->context; }

    private:
        std::shared_ptr<RecordingProvider> owner_;
        std::shared_ptr<RecordedSpan> record_;
    };

    class RecordingTracer : public ot::Tracer {
    public:
        RecordingTracer(std::shared_ptr<RecordingProvider> owner, std::string name)
            : owner_(std::move(owner)), name_(std::move(name))
        {
        }
        std::shared_ptr<ot::Span> StartSpan(std::string_view name, const ot::StartSpanOptions& options) override
        {
            auto record = std::make_shared<RecordedSpan>();
            record->tracer = name_;
            record->name = std::string(name);
            record->kind = options.kind;
            record->parent = options.parent;
            // Taken outside the mutex, so spans started at once on several threads may be listed
            // in another order than their ids.
            const std::uint64_t n = ++owner_->count_;
            // A child joins its parent's trace. If the first span is a root, its trace and span
            // ids both end in 1; its child, started next, keeps that trace id and gets a span id
            // ending in 2.
            record->context.traceId = options.parent.IsValid() ? options.parent.traceId : idOf<16>(n);
            record->context.spanId = idOf<8>(n);
            record->context.sampled = true;
            {
                std::lock_guard<std::mutex> lock(owner_->mutex_);
                // The record is filled in before this, so spans() cannot see it half written.
                owner_->spans_.push_back(record);
            }
            return std::make_shared<RecordingSpan>(owner_, record);
        }

    private:
        template <std::size_t N>
        static std::array<std::uint8_t, N> idOf(std::uint64_t n)
        {
            std::array<std::uint8_t, N> id{};
            // Big-endian in the last eight bytes, with zeros in front: n = 258 ends in 1, 2.
            // Counting starts at 1, so an id is not all zeros, which would make it invalid.
            for (std::size_t i = 0; i < 8; ++i) id[N - 1 - i] = static_cast<std::uint8_t>(n >> (8 * i));
            return id;
        }

        std::shared_ptr<RecordingProvider> owner_;
        std::string name_;
    };

    // Const, so GetTracer reads it without the lock.
    const std::set<std::string> refused_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RecordedSpan>> spans_;
    std::vector<TracerRequest> requests_;
    std::atomic<std::uint64_t> count_{0};
};

// Installs a recording provider; the provider that traces nothing comes back
// when it goes.
class RecordingTracing {
public:
    explicit RecordingTracing(std::set<std::string> refused = {})
        : provider_(std::make_shared<RecordingProvider>(std::move(refused)))
    {
        ot::Provider::SetTracerProvider(provider_);
    }
    ~RecordingTracing() { ot::Provider::SetTracerProvider(nullptr); }
    RecordingTracing(const RecordingTracing&) = delete;
    RecordingTracing& operator=(const RecordingTracing&) = delete;

    // The reference itself keeps nothing alive: use it while this object exists.
    RecordingProvider& provider() { return *provider_; }

private:
    std::shared_ptr<RecordingProvider> provider_;
};

}  // namespace tracetest
