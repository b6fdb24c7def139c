#pragma once
// What the DDS entry points of a binding library do, once for every type: take
// the domain participant from the middleware instance, make the engine object,
// and hand out the object that the caller owns.

#include <memory>

#include <fastdds/dds/domain/DomainParticipant.hpp>

#include "mox/MoxException.hpp"
#include "mox/dds/xtypes/Registry.hpp"
#include "mox/ps/DdsPublisherDelegator.hpp"
#include "mox/ps/DdsSubscriberDelegator.hpp"
#include "mox/ps/MrvDdsSubscriber.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPoints.hpp"

namespace tarn {
namespace mox {
namespace ps {

inline std::shared_ptr<eprosima::fastdds::dds::DomainParticipant> ddsParticipantOf(const std::shared_ptr<Mox>& mox,
                                                                                   const Uri& uri,
                                                                                   const Mox::Properties& properties)
{
    auto* dds = dynamic_cast<DdsMox*>(mox.get());
    if (dds == nullptr) throw MoxException("The middleware instance is not a DdsMox. Uri: " + uri);
    // The type-object registry is built before a participant can discover
    // remote types on Fast DDS's own threads (2.9 builds it without a lock).
    ::tarn::mox::dds::xtypes::registry();
    return dds->getDomainParticipant(uri, properties);
}

template <typename T, typename ST>
Publisher<T>* newDdsPublisher(const std::shared_ptr<Mox>& mox, const Uri& uri, const entry::QoSList& qos,
                              const Mox::Properties& properties)
{
    auto publisher =
        std::make_shared<DdsPublisher<T, ST>>(uri, qos, properties, ddsParticipantOf(mox, uri, properties), mox);
    return new DdsPublisherDelegator<T, ST>(std::move(publisher), properties);
}

template <typename T, typename ST>
Subscriber<T>* newDdsSubscriber(const std::shared_ptr<Mox>& mox, const Uri& uri, const entry::QoSList& qos,
                                const Mox::Properties& properties)
{
    // Shared: loans and subscriptions keep the subscriber alive.
    auto subscriber =
        std::make_shared<DdsSubscriber<T, ST>>(uri, qos, properties, ddsParticipantOf(mox, uri, properties));
    return new DdsSubscriberDelegator<T, ST>(std::move(subscriber));
}

template <typename T, typename ST>
MrvSubscriber<T>* newDdsMrvSubscriber(const std::shared_ptr<Mox>& mox, const Uri& uri, const entry::QoSList& qos,
                                      const Mox::Properties& properties)
{
    return new MrvDdsSubscriber<T, ST>(uri, qos, properties, ddsParticipantOf(mox, uri, properties));
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
