// The call time-out of a client from its reply-time QoS and the property
// "wql.rr.callTimeoutSec".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "mox/rr/detail/CallTimeout.hpp"
#include "tarn/mox/rr/qos/ReplyTime.hpp"
#include "tarn/mox/util/ReplyTimeQoS.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::rr::detail::callTimeoutMs;
using tarn::mox::rr::detail::NO_CALL_TIMEOUT_MS;
using tarn::mox::rr::qos::QoSList;
using tarn::mox::rr::qos::ReplyTime;
using tarn::mox::util::getReplyTimeQoS;

TEST(CallTimeout, ReplyTimeWinsOverTheProperty)
{
    struct Case {
        std::int64_t replyTimeMs;
        std::int64_t seconds;
        std::int64_t expected;
    };
    constexpr std::int64_t NONE = NO_CALL_TIMEOUT_MS;
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {NONE, 0, NONE},
        {NONE, -1, NONE},
        {NONE, 2, 2000},
        {0, 2, 0},  // a reply time of 0 wins too
        {500, 0, 500},
        {NONE, 2147483, 2147483000},
        // Too many seconds to count in milliseconds: no time-out, never one that
        // overflowed into "expire at once".
        {NONE, 2147484, NONE},
        {NONE, MAX / 1000 + 1, NONE},
        {NONE, MAX, NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callTimeoutMs(c.replyTimeMs, c.seconds), c.expected) << c.replyTimeMs << " ms, " << c.seconds << " s";
    }
}

TEST(CallTimeout, ReplyTimeOfTheQoSList)
{
    struct Other : tarn::mox::rr::qos::QoS {};
    EXPECT_EQ(getReplyTimeQoS({}), NO_CALL_TIMEOUT_MS);
    EXPECT_EQ(getReplyTimeQoS({nullptr, std::make_shared<Other>()}), NO_CALL_TIMEOUT_MS);
    EXPECT_EQ(getReplyTimeQoS({std::make_shared<ReplyTime>(500ms)}), 500);
    EXPECT_EQ(getReplyTimeQoS({std::make_shared<ReplyTime>(500ms), nullptr, std::make_shared<ReplyTime>(0ms)}), 0)
        << "the last one counts";
    EXPECT_EQ(getReplyTimeQoS({std::make_shared<ReplyTime>(-5ms)}), 0);
    EXPECT_EQ(getReplyTimeQoS({std::make_shared<ReplyTime>(std::chrono::hours(24 * 365))}), NO_CALL_TIMEOUT_MS);
}

}  // namespace
