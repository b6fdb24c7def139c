/*
 * Replaces the process-wide Fast DDS log consumers with one that copies entries into a
 * mutex-guarded store. The logging thread fills the store through the consumer; the reading
 * methods flush the log, then copy the store under its lock. Since the log is global, a second
 * capture created while one lives would take over its entries.
 */
#pragma once
// Test helper: records what reaches Fast DDS's log while it lives.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fastdds/dds/log/Log.hpp>

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {
namespace testing {

struct LoggedEntry {
    std::string message;
    std::string category;
    std::string file;
    std::string function;
    int line;
    eprosima::fastdds::dds::Log::Kind kind;
};

class FastDdsLogCapture {
public:
    FastDdsLogCapture()
    {
        // Earlier consumers, the default one included, go first, so entries reach this store
        // alone.
        eprosima::fastdds::dds::Log::ClearConsumers();
        eprosima::fastdds::dds::Log::RegisterConsumer(std::make_unique<Consumer>(store_));
        eprosima::fastdds::dds::Log::ReportFilenames(true);  // off by default: entries would lose the file
    }
    ~FastDdsLogCapture()
    {
        // Delivers queued entries to this consumer before Reset() drops it and restores the log's
        // defaults, verbosity and filters included.
        eprosima::fastdds::dds::Log::Flush();
        eprosima::fastdds::dds::Log::Reset();
    }
    FastDdsLogCapture(const FastDdsLogCapture&) = delete;
    FastDdsLogCapture& operator=(const FastDdsLogCapture&) = delete;

    // Everything logged so far (the log is written by its own thread).
    std::vector<LoggedEntry> entries() const
    {
        // Flushing must precede locking: it waits for the logging thread, which needs this same
        // mutex in Consume(), so the reverse order could deadlock.
        eprosima::fastdds::dds::Log::Flush();
        std::lock_guard<std::mutex> lock(store_->mutex);
        return store_->entries;
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const LoggedEntry& e : entries()) {
            out.push_back(e.message);
        }
        return out;
    }

private:
    struct Store {
        std::mutex mutex;
        std::vector<LoggedEntry> entries;
    };

    class Consumer : public eprosima::fastdds::dds::LogConsumer {
    public:
        explicit Consumer(std::shared_ptr<Store> store) : store_(std::move(store)) {}
        void Consume(const eprosima::fastdds::dds::Log::Entry& entry) override
        {
            // Building a std::string from a null pointer is undefined, so null becomes empty text.
            const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
            std::lock_guard<std::mutex> lock(store_->mutex);
            store_->entries.push_back({entry.message, text(entry.context.category), text(entry.context.filename),
                                       text(entry.context.function), entry.context.line, entry.kind});
        }

    private:
        std::shared_ptr<Store> store_;
    };

    std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace testing
}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
