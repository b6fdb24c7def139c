#pragma once
// The wql most-recent-value subscriber: keeps the latest sample of its topic
// as received on the middleware's poll thread.

#include <chrono>
#include <memory>
#include <vector>

#include "mox/ps/detail/WqlSubscriberCore.hpp"
#include "mox/ps/queue/MapMrvSubscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T, typename ST>
class WqlMrvSubscriber : public queue::MapMrvSubscriber<T, ST>, public detail::WqlSubscriberCore<T, ST> {
    using Core = detail::WqlSubscriberCore<T, ST>;

public:
    WqlMrvSubscriber(const Uri& uri, const typename Core::QosList& qosList, const Mox::Properties& properties,
                     const std::shared_ptr<WqlMox>& mox)
        : Core(uri, qosList, properties, mox,
               {"WqlMrvSubscriber",
                "WqlMrvSubscriber already closed",
                "Unregistering subscriber from MOX: ",
                {"subscriber socket", false}})
    {
    }

    // Unregisters as a close does: the middleware must not go on polling a
    // socket whose handler is gone.
    ~WqlMrvSubscriber() override
    {
        if (this->withdraw(Core::Withdrawal::DESTRUCTION)) queue::MapMrvSubscriber<T, ST>::close();
    }

    void close() override
    {
        if (this->withdraw(Core::Withdrawal::CLOSE)) queue::MapMrvSubscriber<T, ST>::close();
    }

private:
    void receive(detail::WqlSample<ST> sample) override { this->store(std::move(sample.entity)); }
};

template <typename T, typename ST>
class WqlMrvSubscriberDelegator : public MrvSubscriber<T> {
public:
    explicit WqlMrvSubscriberDelegator(std::shared_ptr<WqlMrvSubscriber<T, ST>> subscriber)
        : subscriber_(std::move(subscriber))
    {
    }

    void close() override { subscriber_->close(); }
    std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override
    {
        return subscriber_->readMostRecent(timeout);
    }

private:
    std::shared_ptr<WqlMrvSubscriber<T, ST>> subscriber_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
