#pragma once

#include <memory>

#include "mox/ps/WqlPublisher.hpp"

namespace tarn {
namespace mox {
namespace ps {

// What the publisher entry point hands out: the shared publisher lives on while
// instance publishers still hold it.
template <typename T, typename ST>
class WqlPublisherDelegator : public Publisher<T> {
public:
    explicit WqlPublisherDelegator(std::shared_ptr<WqlPublisher<T, ST>> publisher) : publisher_(std::move(publisher)) {}

    std::shared_ptr<T> createDataEntity() override { return publisher_->createDataEntity(); }
    std::shared_ptr<Mox> getMox() const override { return publisher_->getMox(); }
    void publish(const T& data, const std::chrono::milliseconds& timeout) override
    {
        publisher_->publish(data, timeout);
    }
    void publish(double sourceTime, const T& data, const std::chrono::milliseconds& timeout) override
    {
        publisher_->publish(sourceTime, data, timeout);
    }
    void close() override { publisher_->close(); }
    std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T& instance) override
    {
        return publisher_->newInstancePublisher(instance);
    }

private:
    std::shared_ptr<WqlPublisher<T, ST>> publisher_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
