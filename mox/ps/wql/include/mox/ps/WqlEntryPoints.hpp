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

namespace detail {

template <typename Delegator, typename Engine>
Delegator* newInitialised(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                          const std::shared_ptr<WqlMox>& mox)
{
    auto engine = std::make_shared<Engine>(uri, qos, properties, mox);
    engine->init();
    return new Delegator(std::move(engine));
}

}  // namespace detail

template <typename T, typename ST>
Publisher<T>* newWqlPublisher(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                              const std::shared_ptr<WqlMox>& mox)
{
    return detail::newInitialised<WqlPublisherDelegator<T, ST>, WqlPublisher<T, ST>>(uri, qos, properties, mox);
}

template <typename T, typename ST>
Subscriber<T>* newWqlSubscriber(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                                const std::shared_ptr<WqlMox>& mox)
{
    return detail::newInitialised<WqlSubscriberDelegator<T, ST>, WqlSubscriber<T, ST>>(uri, qos, properties, mox);
}

template <typename T, typename ST>
MrvSubscriber<T>* newWqlMrvSubscriber(const Uri& uri, const entry::QoSList& qos, const Mox::Properties& properties,
                                      const std::shared_ptr<WqlMox>& mox)
{
    return detail::newInitialised<WqlMrvSubscriberDelegator<T, ST>, WqlMrvSubscriber<T, ST>>(uri, qos, properties, mox);
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
