#pragma once
// The wql queued subscriber: registers with the middleware, reads each sample
// on the middleware's poll thread, checks it and hands it to its queue, which
// serves every read, poll and subscription.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "mox/ps/ForwardingSubscriber.hpp"
#include "mox/ps/detail/WqlSubscriberCore.hpp"
#include "mox/ps/queue/detail/QueuedSubscriberImpl.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlTime.hpp"

namespace tarn {
namespace mox {
namespace ps {

// The queue is shared: subscription handles keep it alive beyond the subscriber.
template <typename T, typename ST>
class WqlSubscriber : public ForwardingSubscriber<T, queue::detail::QueuedSubscriberImpl<T, ST>>,
                      public detail::WqlSubscriberCore<T, ST> {
    using Queue = queue::detail::QueuedSubscriberImpl<T, ST>;
    using Core = detail::WqlSubscriberCore<T, ST>;

public:
    WqlSubscriber(const Uri& uri, const typename Core::QosList& qosList, const Mox::Properties& properties,
                  const std::shared_ptr<WqlMox>& mox)
        : ForwardingSubscriber<T, Queue>(Queue::fromQos(qosList, readSpin(properties))),
          Core(uri, qosList, properties, mox,
               {"WqlSubscriber",
                "Subscriber already closed",
                "Unregistering WqlSubscriber from MOX: ",
                {"WqlSubscriber socket", true}})
    {
    }

    ~WqlSubscriber() override
    {
        if (this->withdraw(Core::Withdrawal::DESTRUCTION)) this->target()->close();
    }

    void close() override
    {
        if (this->withdraw(Core::Withdrawal::CLOSE)) this->target()->close();
    }

private:
    // "wql.ps.readSpinMicros": how long a waiting reader spins before it
    // sleeps; 0 (the default) switches it off.
    static std::chrono::microseconds readSpin(const Mox::Properties& properties)
    {
        const std::int64_t micros =
            util::getLongProperty(properties, "wql.ps.readSpinMicros", Queue::DEFAULT_READ_SPIN.count());
        return std::chrono::microseconds(std::clamp<std::int64_t>(micros, 0, MAX_READ_SPIN_MICROS));
    }
    static constexpr std::int64_t MAX_READ_SPIN_MICROS = 1000000;

    void receive(detail::WqlSample<ST> sample) override
    {
        this->target()->newData(std::move(sample.entity), sample.sourceTimestamp, util::currentTimeMillis());
    }
};

// What the subscriber entry point returns: the caller owns it; the subscriber
// behind it is shared with the middleware's (weak) handler.
template <typename T, typename ST>
using WqlSubscriberDelegator = ForwardingSubscriber<T, WqlSubscriber<T, ST>>;

}  // namespace ps
}  // namespace mox
}  // namespace tarn
