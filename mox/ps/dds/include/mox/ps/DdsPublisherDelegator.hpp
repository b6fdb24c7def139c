/*
 * Gives the caller an object of its own in front of a shared publisher engine. Data calls pass
 * straight through, while createInstancePublisher builds an instance publisher that shares the
 * engine and enters it in the engine's list, so that closing the engine closes it too. Destroying
 * the delegator only drops one reference.
 */
#pragma once
// What the publisher entry point returns: forwards to a shared DdsPublisher,
// which lives on while instance publishers hold it.

#include <memory>
#include <mutex>

#include "mox/ps/DdsPublisher.hpp"
#include "mox/ps/InstanceDdsPublisher.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/util/Properties.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class DdsPublisherDelegator : public Publisher<T> {
public:
    DdsPublisherDelegator(std::shared_ptr<DdsPublisher<T, ST>> publisher, const Mox::Properties& properties)
        : publisher(std::move(publisher)),
          ackWaitMs(util::getLongProperty(properties, WAIT_FOR_ACK_PROPERTY, WAIT_FOR_ACK_DEFAULT_MS))
    {
    }

    std::shared_ptr<T> createDataEntity() override { return publisher->createDataEntity(); }
    std::shared_ptr<Mox> getMox() const override { return publisher->getMox(); }
    void publish(const T& data, const std::chrono::milliseconds& timeout) override
    {
        publisher->publish(data, timeout);
    }
    void publish(double time, const T& data, const std::chrono::milliseconds& timeout) override
    {
        publisher->publish(time, data, timeout);
    }
    void close() override { publisher->close(); }

    std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T& instance) override
    {
        publisher->checkState();
        auto created = std::make_unique<InstanceDdsPublisher<T, ST>>(publisher, instance, ackWaitMs);
        // The lock covers just the list, not the creation. If push_back throws, the lock is
        // released before the new instance publisher is destroyed, since it was declared later.
        std::lock_guard<std::mutex> lock(publisher->instancePublisherLock);
        // A non-owning pointer; the caller gets the ownership.
        publisher->instancePublishers.push_back(created.get());
        return created;
    }

private:
    std::shared_ptr<DdsPublisher<T, ST>> publisher;
    std::int64_t ackWaitMs;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
