#pragma once
// What the queued and the most-recent-value wql subscribers share: the
// registration with the middleware and its wait, the reading of each sample on
// the poll thread, and the withdrawal that unregisters once, whether by close
// or by destruction.

#include <atomic>
#include <memory>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/ps/detail/WqlSampleReader.hpp"
#include "mox/ps/internal/WqlBasePubSub.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// The log texts that tell one kind of subscriber from the other.
struct WqlSubscriberTexts {
    const char* name;           // in the trace lines and the registration failure
    const char* alreadyClosed;  // a second close
    const char* unregistering;  // trace before the socket is withdrawn
    WqlReaderTexts reader;
};

template <typename T, typename ST>
class WqlSubscriberCore : public EventsHandler,
                          public std::enable_shared_from_this<WqlSubscriberCore<T, ST>>,
                          public internal::WqlBasePubSub<T, ST> {
    using Base = internal::WqlBasePubSub<T, ST>;

public:
    // Registers with the middleware and waits (at most the registration time-out)
    // for the subscription socket.
    void init()
    {
        LOG4CPLUS_TRACE(logger_, "Register " << texts_.name << ": " << reader_.id());
        std::weak_ptr<EventsHandler> handler = this->shared_from_this();
        this->mox()->registerSubscriber(this->uri(), topicIdFrame_, handler);
        if (!this->waitForEvent(REGISTERED)) {
            const std::string text = std::string(texts_.name) + " did not receive it's subscription socket";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        this->setState(INITIALIZED);
    }

    bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) final
    {
        switch (event) {
        case REGISTERED:
            std::atomic_store(&socket_, socket);
            LOG4CPLUS_TRACE(logger_, "REGISTERED event received for " << texts_.name << ": " << reader_.id());
            this->setLastEvent(event);
            break;
        case UNREGISTERED:
            LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for " << texts_.name << ": " << reader_.id());
            this->setLastEvent(event);
            break;
        case POLLER_READABLE:
            LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for " << texts_.name << ": " << reader_.id());
            readData(*socket);
            break;
        default:
            break;
        }
        return true;
    }

protected:
    WqlSubscriberCore(const Uri& uri, const typename Base::QosList& qosList, const Mox::Properties& properties,
                      const std::shared_ptr<WqlMox>& mox, const WqlSubscriberTexts& texts)
        : Base(uri, qosList, properties, mox),
          texts_(texts),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.subscriber")),
          topicIdFrame_(util::createFrame0(util::topicNameHash(uri.path()))),
          reader_(topicIdFrame_, ST::TYPE_HASH,
                  util::getMoxBoolProperty(properties, "wql.ps.disableTypeHashCheck", false), texts.reader, logger_)
    {
        util::checkWqlUri(uri, false, true);
        LOG4CPLUS_TRACE(logger_, texts_.name << " topicName:" << uri.path() << " topicIdHash:"
                                             << util::topicNameHash(uri.path()) << " topicIdFrame:" << reader_.id());
    }

    enum class Withdrawal { CLOSE, DESTRUCTION };

    // Makes the subscriber CLOSED and takes its socket back from the middleware;
    // true only for the one caller that did (concurrent closes unregister once).
    // A close waits for UNREGISTERED; a destruction cannot (no handler is left
    // to receive it) and leaves an already closed subscriber alone.
    bool withdraw(Withdrawal how)
    {
        if (how == Withdrawal::DESTRUCTION && this->state() == CLOSED) return false;
        if (!this->claimClose()) {
            LOG4CPLUS_WARN(logger_, texts_.alreadyClosed);
            return false;
        }
        LOG4CPLUS_TRACE(logger_, "Closing " << texts_.name << ": " << reader_.id());
        if (auto socket = std::atomic_load(&socket_)) {
            LOG4CPLUS_TRACE(logger_, texts_.unregistering << reader_.id());
            if (how == Withdrawal::DESTRUCTION) {
                this->mox()->unregisterSubscriber(socket, {});
            } else {
                this->mox()->unregisterSubscriber(socket, this->weak_from_this());
                this->waitForEvent(UNREGISTERED);
            }
        }
        return true;
    }

    // One accepted sample, on the poll thread.
    virtual void receive(WqlSample<ST> sample) = 0;

private:
    void readData(zmq::socket_t& socket)
    {
        if (this->state() != INITIALIZED) {
            LOG4CPLUS_WARN(logger_, "Read data was called in INITIALIZING or CLOSED state. Ignoring...");
            return;
        }
        reader_.read(socket, [this](WqlSample<ST> sample) { receive(std::move(sample)); });
    }

    const WqlSubscriberTexts texts_;
    log4cplus::Logger logger_;
    const std::string topicIdFrame_;
    WqlSampleReader<ST> reader_;
    std::shared_ptr<zmq::socket_t> socket_;  // from REGISTERED
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
