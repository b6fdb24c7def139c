#pragma once
// What the subscriber entry point returns: forwards to a shared DdsSubscriber,
// which lives on while loans and subscriptions hold it.

#include "mox/ps/DdsSubscriber.hpp"
#include "mox/ps/ForwardingSubscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
using DdsSubscriberDelegator = ForwardingSubscriber<T, DdsSubscriber<T, ST>>;

}  // namespace ps
}  // namespace mox
}  // namespace tarn
