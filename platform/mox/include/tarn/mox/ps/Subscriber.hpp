/*
 * Interface for receiving samples of T in three ways: reading on demand, callbacks driven by poll,
 * and callbacks from the middleware's threads. Both kinds of subscription are represented by a
 * Subscription, which the caller must keep: dropping the returned pointer ends it at once.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "mox/ps/DataEventFilter.hpp"
#include "tarn/mox/ps/DataEntityFactory.hpp"
#include "tarn/mox/ps/DataEvent.hpp"
#include "tarn/mox/ps/LoanedDataEntity.hpp"
#include "tarn/mox/ps/Subscription.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T>
class Subscriber : public virtual DataEntityFactory<T> {
public:
    using Listener = std::function<void(Subscriber<T>&, const DataEvent<T>&)>;
    using Notifier = std::function<void(Subscriber<T>&)>;

    ~Subscriber() override = default;
    virtual void close() = 0;
    // count 0: everything available.
    virtual std::vector<std::shared_ptr<T>> read(std::size_t count) = 0;
    virtual std::shared_ptr<T> readInstance(const T& instance) = 0;
    virtual bool readInstance(const T& instance, T& value) = 0;
    // The sample is lent and not copied, so references from getData must not be used after the
    // loan is closed.
    virtual std::shared_ptr<LoanedDataEntity<T>> loanedRead() = 0;
    virtual std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) = 0;
    virtual std::size_t readDataEvents(const DataEventFilter<T>& filter,
                                       std::vector<std::shared_ptr<DataEvent<T>>>& events, std::size_t eventCountLimit,
                                       const std::chrono::milliseconds& timeout) = 0;
    // Callbacks run inside poll, on the polling thread.
    virtual std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener listener) = 0;
    // Listeners registered with subscribe run only during this call, so a thread has to keep
    // calling it for them to be served.
    virtual std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) = 0;
    // Callbacks run on the middleware's threads.
    virtual std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener listener) = 0;
    // The callable's parameters choose the overload: one taking subscriber and event is a
    // Listener, one taking just the subscriber is a Notifier and gets no sample.
    virtual std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Notifier notifier) = 0;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
