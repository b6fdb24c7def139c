/*
 * Interface for publishing samples of T, with or without an explicit source time, that can also
 * create empty samples through its factory base.
 */
#pragma once

#include <chrono>
#include <memory>

#include "tarn/mox/ps/DataEntityFactory.hpp"

namespace tarn {
namespace mox {

// A forward declaration is enough, since Mox appears only inside a shared_ptr.
class Mox;

namespace ps {

template <typename T>
class InstancePublisher : public virtual DataEntityFactory<T> {
public:
    virtual std::shared_ptr<tarn::mox::Mox> getMox() const = 0;
    virtual void publish(const T& data, const std::chrono::milliseconds& timeout) = 0;
    // sourceTime: seconds since the epoch.
    virtual void publish(double sourceTime, const T& data, const std::chrono::milliseconds& timeout) = 0;
    virtual void close() = 0;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
