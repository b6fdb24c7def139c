/*
 * Extends the instance publisher with a way to derive further publishers from a given instance;
 * the caller owns each result.
 */
#pragma once

#include <memory>

#include "tarn/mox/ps/InstancePublisher.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T>
class Publisher : public virtual InstancePublisher<T> {
public:
    virtual std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T& instance) = 0;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
