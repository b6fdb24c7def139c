/*
 * Picks the reply time out of a QoS list: without a ReplyTime entry the result is
 * NO_REPLY_TIME_MS, and of several entries the last one wins.
 */
#include "tarn/mox/util/ReplyTimeQoS.hpp"

#include <algorithm>

#include "tarn/mox/rr/qos/ReplyTime.hpp"

namespace tarn {
namespace mox {
namespace util {

std::int64_t getReplyTimeQoS(const rr::qos::QoSList& qos)
{
    std::int64_t replyTime = NO_REPLY_TIME_MS;
    for (const auto& entry : qos) {
        if (const auto* time = dynamic_cast<const rr::qos::ReplyTime*>(entry.get())) {
            // A negative duration becomes 0, and one above NO_REPLY_TIME_MS is cut to it.
            replyTime = std::clamp<std::int64_t>(time->getDuration().count(), 0, NO_REPLY_TIME_MS);
        }
    }
    return replyTime;
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
