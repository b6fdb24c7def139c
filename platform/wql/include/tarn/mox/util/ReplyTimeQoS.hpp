#pragma once

#include <cstdint>

#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace util {

// What getReplyTimeQoS answers for a list without a reply time: no limit.
constexpr std::int64_t NO_REPLY_TIME_MS = 2147483647;

// The duration of the last rr::qos::ReplyTime in the list, in milliseconds,
// held to 0..NO_REPLY_TIME_MS; NO_REPLY_TIME_MS when the list has none. Null
// entries and other kinds are skipped.
std::int64_t getReplyTimeQoS(const rr::qos::QoSList& qos);

}  // namespace util
}  // namespace mox
}  // namespace tarn
