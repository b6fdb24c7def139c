#pragma once
// The decodings that failed, by the address of the sample decoded into, until
// a reader collects them. Fast DDS 2.9 lends a sample from a loaned take or
// read even when the type support's deserialize answered false, and a take
// into the caller's own sample skips such a sample without a word; so the
// type support records here what became of each decoding and the reader asks.
//
// Any sample may be decoded into (Fast DDS's loaned samples, a reader's own,
// a caller's on the stack): nothing is stored in the sample itself.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace tarn {
namespace mox {
namespace dds {

class DecodeFailures {
public:
    struct Report {
        // Decodings into the sample that failed since the last collect.
        std::size_t failed = 0;
        // Whether the last decoding into it succeeded (true when none failed).
        bool decoded = true;
    };

    // Called by deserialize after each decoding. A success costs one atomic
    // load while no failure waits to be collected.
    void record(const void* sample, bool decoded)
    {
        if (decoded && entries_.load(std::memory_order_acquire) == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (decoded) {
            auto found = failures_.find(sample);
            if (found != failures_.end()) found->second.last_failed = false;
            return;
        }
        Entry& entry = failures_[sample];
        ++entry.failed;
        entry.last_failed = true;
        entries_.store(failures_.size(), std::memory_order_release);
    }

    // What became of the decodings into `sample` since the last call for it.
    Report collect(const void* sample)
    {
        if (entries_.load(std::memory_order_acquire) == 0) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = failures_.find(sample);
        if (found == failures_.end()) return {};
        const Report report{found->second.failed, !found->second.last_failed};
        failures_.erase(found);
        entries_.store(failures_.size(), std::memory_order_release);
        return report;
    }

    // The sample is deleted; its address may come back for another sample.
    void forget(const void* sample)
    {
        if (entries_.load(std::memory_order_acquire) == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.erase(sample);
        entries_.store(failures_.size(), std::memory_order_release);
    }

private:
    struct Entry {
        std::size_t failed = 0;
        bool last_failed = false;
    };

    std::mutex mutex_;
    std::unordered_map<const void*, Entry> failures_;
    std::atomic<std::size_t> entries_{0};
};

}  // namespace dds
}  // namespace mox
}  // namespace tarn
