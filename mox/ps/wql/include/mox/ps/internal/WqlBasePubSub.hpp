#pragma once
// What every wql entity shares: copies of its creation arguments, its state and
// the wait for the middleware's registration events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "mox/ps/detail/EntityState.hpp"
#include "mox/utility/AwaitAnnounced.hpp"
#include "mox/wql/ProtobufLog.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlUriHelper.hpp"
#include "tarn/mox/ps/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace internal {

template <typename T, typename ST>
class WqlBasePubSub {
public:
    using QosList = std::vector<std::shared_ptr<qos::QoS>>;

    // No registration event received yet.
    static constexpr WqlMoxEvent NO_EVENT = static_cast<WqlMoxEvent>(105);

    WqlBasePubSub(const Uri& uri, const QosList& qosList, const Mox::Properties& properties,
                  const std::shared_ptr<WqlMox>& mox)
        : uri_(uri),
          qosList_(qosList),
          properties_(properties),
          mox_(mox),
          internalLogger_(log4cplus::Logger::getInstance("qar.mox.wql.internal"))
    {
        util::routeProtobufLog();
        if (!WqlUriHelper::isPubSubUri(uri_)) {
            const std::string text = "Uri " + uri_.string() + " is not Wql PubSub profile";
            LOG4CPLUS_ERROR(internalLogger_, text);
            throw MoxException(text);
        }
        if (!mox_) throw MoxException("No wql middleware given for Uri " + uri_.string());
    }

    virtual ~WqlBasePubSub() = default;

protected:
    std::int32_t state() const { return state_.load(); }
    void setState(detail::EntityState state) { state_ = state; }

    // Makes this entity CLOSED; true only for the one caller that did.
    bool claimClose() { return state_.exchange(detail::CLOSED) != detail::CLOSED; }

    void checkState() const
    {
        const std::int32_t current = state_.load();
        if (current == detail::CLOSED) fail("Entity closed");
        if (current != detail::INITIALIZED) fail("Entity is not INITIALIZED");
    }

    // From the middleware's poll thread.
    void setLastEvent(WqlMoxEvent event)
    {
        {
            std::lock_guard<std::mutex> lock(eventMutex_);
            lastEvent_ = event;
        }
        eventCondition_.notify_all();
    }

    // Waits at most the registration time-out for `event`. Never waits on the
    // poll thread, which is the one that would deliver it.
    bool waitForEvent(WqlMoxEvent event)
    {
        std::unique_lock<std::mutex> lock(eventMutex_);
        return awaitAnnounced(lock, eventCondition_, mox_->onPollThread(),
                              std::chrono::milliseconds(REGISTRATION_TIMEOUT_MS), [&] { return lastEvent_ == event; });
    }

    const Uri& uri() const { return uri_; }
    const QosList& qosList() const { return qosList_; }
    const Mox::Properties& properties() const { return properties_; }
    const std::shared_ptr<WqlMox>& mox() const { return mox_; }

    static constexpr std::int32_t REGISTRATION_TIMEOUT_MS = 5000;

private:
    [[noreturn]] void fail(const std::string& text) const
    {
        LOG4CPLUS_ERROR(internalLogger_, text);
        throw IllegalStateException(text);
    }

    const Uri uri_;
    const QosList qosList_;
    const Mox::Properties properties_;
    const std::shared_ptr<WqlMox> mox_;
    std::atomic<std::int32_t> state_{detail::NOT_INITIALIZED};
    std::mutex eventMutex_;
    WqlMoxEvent lastEvent_ = NO_EVENT;
    std::condition_variable eventCondition_;
    log4cplus::Logger internalLogger_;
};

}  // namespace internal
}  // namespace ps
}  // namespace mox
}  // namespace tarn
