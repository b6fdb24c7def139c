#pragma once

#include <cstdint>

#include "tarn/mox/util/ReplyTimeQoS.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

// No call time-out: pending requests never expire.
constexpr std::int64_t NO_CALL_TIMEOUT_MS = util::NO_REPLY_TIME_MS;

// The call time-out of a client in milliseconds, from its reply time
// (util::getReplyTimeQoS) and the property "wql.rr.callTimeoutSec": a reply
// time wins, whatever its value; else the property when above 0. Seconds too
// many to count in milliseconds mean none, rather than a product that
// overflows.
inline std::int64_t callTimeoutMs(std::int64_t replyTimeMs, std::int64_t callTimeoutSec)
{
    if (replyTimeMs != util::NO_REPLY_TIME_MS) return replyTimeMs;
    if (callTimeoutSec <= 0 || callTimeoutSec > NO_CALL_TIMEOUT_MS / 1000) return NO_CALL_TIMEOUT_MS;
    return callTimeoutSec * 1000;
}

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
