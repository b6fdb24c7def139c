#pragma once
// Errors of type-object registration go to Fast DDS's own log, tagged with the
// generated source and the registering function.

#include <string>

#include <fastdds/dds/log/Log.hpp>

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {

class RegistrationLog {
public:
    // Both texts must outlive the log's consumer thread: pass literals or __func__.
    RegistrationLog(const char* source, const char* function) noexcept : source_(source), function_(function) {}

    void error(int line, const std::string& message) const
    {
        eprosima::fastdds::dds::Log::QueueLog(
            message, eprosima::fastdds::dds::Log::Context{source_, line, function_, "XTYPES_TYPE_REPRESENTATION"},
            eprosima::fastdds::dds::Log::Kind::Error);
    }

private:
    const char* source_;
    const char* function_;
};

}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
