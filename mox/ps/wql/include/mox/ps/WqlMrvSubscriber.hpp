#pragma once
// The wql most-recent-value subscriber: keeps the latest sample of its topic
// as received on the middleware's poll thread.

#include <atomic>
#include <memory>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/ps/internal/WqlBasePubSub.hpp"
#include "mox/ps/internal/WqlSampleReader.hpp"
#include "mox/ps/queue/MapMrvSubscriber.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T, typename ST>
class WqlMrvSubscriber : public queue::MapMrvSubscriber<T, ST>,
                         public EventsHandler,
                         public std::enable_shared_from_this<WqlMrvSubscriber<T, ST>>,
                         public internal::WqlBasePubSub<T, ST> {
    using Base = internal::WqlBasePubSub<T, ST>;

public:
    WqlMrvSubscriber(const Uri& uri, const typename Base::QosList& qosList, const Mox::Properties& properties,
                     const std::shared_ptr<WqlMox>& mox)
        : Base(uri, qosList, properties, mox),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.subscriber")),
          topicIdFrame_(util::createFrame0(util::topicNameHash(uri.path()))),
          reader_(topicIdFrame_, ST::TYPE_HASH,
                  util::getMoxBoolProperty(properties, "wql.ps.disableTypeHashCheck", false),
                  internal::WqlReaderTexts{"subscriber socket", false}, logger_)
    {
        util::checkWqlUri(uri, false, true);
        LOG4CPLUS_TRACE(logger_, "WqlMrvSubscriber topicName:" << uri.path() << " topicIdHash:"
                                                               << util::topicNameHash(uri.path())
                                                               << " topicIdFrame:" << reader_.id());
    }

    // Unregisters as the queued subscriber does: the middleware must not go on
    // polling a socket whose handler is gone.
    ~WqlMrvSubscriber() override
    {
        if (this->state() != internal::CLOSED && this->claimClose()) {
            if (auto socket = std::atomic_load(&socket_)) this->mox()->unregisterSubscriber(socket, {});
        }
    }

    void init()
    {
        LOG4CPLUS_TRACE(logger_, "Register WqlMrvSubscriber: " << reader_.id());
        std::weak_ptr<EventsHandler> handler = this->shared_from_this();
        this->mox()->registerSubscriber(this->uri(), topicIdFrame_, handler);
        if (!this->waitForEvent(REGISTERED)) {
            static const char* const text = "WqlMrvSubscriber did not receive it's subscription socket";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        this->setState(internal::INITIALIZED);
    }

    void close() override
    {
        if (!this->claimClose()) {
            LOG4CPLUS_WARN(logger_, "WqlMrvSubscriber already closed");
            return;
        }
        LOG4CPLUS_TRACE(logger_, "Closing WqlMrvSubscriber: " << reader_.id());
        if (auto socket = std::atomic_load(&socket_)) {
            LOG4CPLUS_TRACE(logger_, "Unregistering subscriber from MOX: " << reader_.id());
            this->mox()->unregisterSubscriber(socket, this->weak_from_this());
            this->waitForEvent(UNREGISTERED);
        }
        queue::MapMrvSubscriber<T, ST>::close();
    }

    bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) override
    {
        switch (event) {
        case REGISTERED:
            std::atomic_store(&socket_, socket);
            LOG4CPLUS_TRACE(logger_, "REGISTERED event received for WqlMrvSubscriber: " << reader_.id());
            this->setLastEvent(event);
            break;
        case UNREGISTERED:
            LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for WqlMrvSubscriber: " << reader_.id());
            this->setLastEvent(event);
            break;
        case POLLER_READABLE:
            LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for WqlMrvSubscriber: " << reader_.id());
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
        reader_.read(socket, [this](internal::WqlSample<ST> sample) { this->store(std::move(sample.entity)); });
    }

    log4cplus::Logger logger_;
    const std::string topicIdFrame_;
    internal::WqlSampleReader<ST> reader_;
    std::shared_ptr<zmq::socket_t> socket_;
};

template <typename T, typename ST>
class WqlMrvSubscriberDelegator : public MrvSubscriber<T> {
public:
    explicit WqlMrvSubscriberDelegator(std::shared_ptr<WqlMrvSubscriber<T, ST>> subscriber)
        : subscriber_(std::move(subscriber))
    {
    }

    void close() override { subscriber_->close(); }
    std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override
    {
        return subscriber_->readMostRecent(timeout);
    }

private:
    std::shared_ptr<WqlMrvSubscriber<T, ST>> subscriber_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
