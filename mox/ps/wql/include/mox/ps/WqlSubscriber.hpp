#pragma once
// The wql queued subscriber: registers with the middleware, reads each sample
// on the middleware's poll thread, checks it and hands it to its queue, which
// serves every read, poll and subscription.

#include <atomic>
#include <memory>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/ps/ForwardingSubscriber.hpp"
#include "mox/ps/internal/WqlBasePubSub.hpp"
#include "mox/ps/internal/WqlSampleReader.hpp"
#include "mox/ps/queue/detail/QueuedSubscriberImpl.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlTime.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace tarn {
namespace mox {
namespace ps {

// The queue is shared: subscription handles keep it alive beyond the subscriber.
template <typename T, typename ST>
class WqlSubscriber : public ForwardingSubscriber<T, queue::detail::QueuedSubscriberImpl<T, ST>>,
                      public std::enable_shared_from_this<WqlSubscriber<T, ST>>,
                      public EventsHandler,
                      public internal::WqlBasePubSub<T, ST> {
    using Base = internal::WqlBasePubSub<T, ST>;
    using Queue = queue::detail::QueuedSubscriberImpl<T, ST>;

public:
    WqlSubscriber(const Uri& uri, const typename Base::QosList& qosList, const Mox::Properties& properties,
                  const std::shared_ptr<WqlMox>& mox)
        : ForwardingSubscriber<T, Queue>(Queue::fromQos(qosList)),
          Base(uri, qosList, properties, mox),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.subscriber")),
          topicIdFrame_(util::createFrame0(util::topicNameHash(uri.path()))),
          reader_(topicIdFrame_, ST::TYPE_HASH,
                  util::getMoxBoolProperty(properties, "wql.ps.disableTypeHashCheck", false),
                  internal::WqlReaderTexts{"WqlSubscriber socket", true}, logger_)
    {
        util::checkWqlUri(uri, false, true);
        LOG4CPLUS_TRACE(logger_, "WqlSubscriber topicName:" << uri.path() << " topicIdHash:"
                                                            << util::topicNameHash(uri.path())
                                                            << " topicIdFrame:" << reader_.id());
    }

    ~WqlSubscriber() override
    {
        if (this->state() != internal::CLOSED) {
            destroying_ = true;
            close();
        }
    }

    void init()
    {
        LOG4CPLUS_TRACE(logger_, "Register WqlSubscriber: " << reader_.id());
        std::weak_ptr<EventsHandler> handler = this->shared_from_this();
        this->mox()->registerSubscriber(this->uri(), topicIdFrame_, handler);
        if (!this->waitForEvent(REGISTERED)) {
            static const char* const text = "WqlSubscriber did not receive it's subscription socket";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        this->setState(internal::INITIALIZED);
    }

    // Concurrent calls unregister once.
    void close() override
    {
        if (!this->claimClose()) {
            LOG4CPLUS_WARN(logger_, "Subscriber already closed");
            return;
        }
        LOG4CPLUS_TRACE(logger_, "Closing WqlSubscriber: " << reader_.id());
        if (auto socket = std::atomic_load(&socket_)) {
            LOG4CPLUS_TRACE(logger_, "Unregistering WqlSubscriber from MOX: " << reader_.id());
            if (destroying_) {
                this->mox()->unregisterSubscriber(socket, {});
            } else {
                this->mox()->unregisterSubscriber(socket, this->weak_from_this());
                this->waitForEvent(UNREGISTERED);
            }
        }
        this->target()->close();
    }

    bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) override
    {
        switch (event) {
        case REGISTERED:
            std::atomic_store(&socket_, socket);
            LOG4CPLUS_TRACE(logger_, "REGISTERED event received for WqlSubscriber: " << reader_.id());
            this->setLastEvent(event);
            break;
        case UNREGISTERED:
            LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for WqlSubscriber: " << reader_.id());
            this->setLastEvent(event);
            break;
        case POLLER_READABLE:
            LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for WqlSubscriber: " << reader_.id());
            readData(*socket);
            break;
        default:
            break;
        }
        return true;
    }

private:
    void readData(zmq::socket_t& socket)
    {
        if (this->state() != internal::INITIALIZED) {
            LOG4CPLUS_WARN(logger_, "Read data was called in INITIALIZING or CLOSED state. Ignoring...");
            return;
        }
        reader_.read(socket, [this](internal::WqlSample<ST> sample) {
            this->target()->newData(std::move(sample.entity), sample.sourceTimestamp, util::currentTimeMillis());
        });
    }

    log4cplus::Logger logger_;
    const std::string topicIdFrame_;
    internal::WqlSampleReader<ST> reader_;
    std::shared_ptr<zmq::socket_t> socket_;  // from REGISTERED; read only on the poll thread
    std::atomic<bool> destroying_{false};
};

// What the subscriber entry point returns: the caller owns it; the subscriber
// behind it is shared with the middleware's (weak) handler.
template <typename T, typename ST>
using WqlSubscriberDelegator = ForwardingSubscriber<T, WqlSubscriber<T, ST>>;

}  // namespace ps
}  // namespace mox
}  // namespace tarn
