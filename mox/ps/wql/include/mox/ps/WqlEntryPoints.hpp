#pragma once
// What the wql entry points of a binding library do, once for every type: make
// the engine object shared (it registers a weak handler of itself), initialise
// it, and hand out a delegator that the caller owns. A failure destroys what
// was made, which undoes any registration.

#include <memory>

#include "mox/ps/WqlMrvSubscriber.hpp"
#include "mox/ps/WqlPublisherDelegator.hpp"
#include "mox/ps/WqlSubscriber.hpp"
#include "tarn/mox/EntryPoints.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T, typename ST>
Publisher<T>* newWqlPublisher(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                              const std::shared_ptr<WqlMox>& mox)
{
    auto publisher = std::make_shared<WqlPublisher<T, ST>>(uri, qos, properties, mox);
    publisher->init();
    return new WqlPublisherDelegator<T, ST>(std::move(publisher));
}

template <typename T, typename ST>
Subscriber<T>* newWqlSubscriber(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                                const std::shared_ptr<WqlMox>& mox)
{
    auto subscriber = std::make_shared<WqlSubscriber<T, ST>>(uri, qos, properties, mox);
    subscriber->init();
    return new WqlSubscriberDelegator<T, ST>(std::move(subscriber));
}

template <typename T, typename ST>
MrvSubscriber<T>* newWqlMrvSubscriber(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                                      const std::shared_ptr<WqlMox>& mox)
{
    auto subscriber = std::make_shared<WqlMrvSubscriber<T, ST>>(uri, qos, properties, mox);
    subscriber->init();
    return new WqlMrvSubscriberDelegator<T, ST>(std::move(subscriber));
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
