#pragma once
// The request/reply client engine of the wql flavour, written once for every
// service: Intf is the client interface, TReq and TRep the request and reply
// messages. It registers with the middleware, sends each request as three
// frames through its dealer, keeps the pending requests with their promises,
// matches the replies that the middleware hands it on its poll thread, and
// fails pending requests on time-out, disconnection and close.
//
// Always owned through a shared pointer: the middleware holds it as a weak
// event handler.
//
// Four mutexes, each held briefly (what each guards is said at the member).
// Only close takes two at once, pendingMutex_ and then taskMutex_, to mark the
// client CLOSED; no path takes them in the other order, and sendMutex_ and
// registrationMutex_ are never held with another. Promises are completed under
// pendingMutex_: what runs on their completion must not call this client (the
// commands' continuations run on the client's continuation executor).
// Connection listeners are called with none of the four held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/exception_ptr.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/rr/CompletionCode.hpp"
#include "mox/rr/ServiceTypeHash.hpp"
#include "mox/rr/detail/CallTimeout.hpp"
#include "mox/rr/detail/ReplyMessage.hpp"
#include "mox/rr/details/NotificationQueue.hpp"
#include "mox/utility/AwaitAnnounced.hpp"
#include "mox/utility/RateLimitedLog.hpp"
#include "mox/wql/ProtobufLog.hpp"
#include "opentelemetry/trace/Provider.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/future.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/ReplyTimeQoS.hpp"
#include "tarn/mox/util/Tracing.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

enum ClientState : std::int32_t {
    INITIALIZING = 0,
    INITIALIZED = 1,
    CLOSED = 2,
};

template <typename Intf, typename TReq, typename TRep>
class ClientAsyncImpl : public EventsHandler,
                        public std::enable_shared_from_this<ClientAsyncImpl<Intf, TReq, TRep>>,
                        public virtual ClientRrEntity {
public:
    using Listener = std::function<void(bool)>;
    using SpanPtr = std::shared_ptr<opentelemetry::trace::Span>;

    // No registration event yet.
    static constexpr std::int32_t NO_EVENT = 105;
    static constexpr std::uint32_t SERVICE_HASH = ServiceTypeHash<TReq>::value;

    // Prepares everything; registers nothing.
    ClientAsyncImpl(const Uri& uri, const qos::QoSList& qosList, const Mox::Properties& properties,
                    const std::shared_ptr<WqlMox>& mox)
        : uri_(uri),
          qosList_(qosList),
          properties_(properties),
          mox_(mox),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.client")),
          dropLog_(logger_, "dropped replies"),
          listeners_(std::make_shared<details::NotificationQueue<Listener>>()),
          protocolVersion_(WqlMox::WQL_VERSION)
    {
        if (!mox_) throw MoxException("No wql middleware given for Uri " + uri_.string());
        util::routeProtobufLog();
        util::checkWqlUri(uri_, true, false);
        dealer_ = mox_->createDealer();
        const std::uint32_t topicIdHash = util::topicNameHash(uri_.path());
        topicIdFrame_ = util::createFrame0(topicIdHash);
        heartbeatHeader_ = wql::rr::WqlHeader().SerializeAsString();
        callTimeoutMs_ = callTimeoutMs(util::getReplyTimeQoS(qosList_),
                                       util::getLongProperty(properties_, "wql.rr.callTimeoutSec", 0));
        LOG4CPLUS_TRACE(logger_, "ClientAsyncImpl topicName:" << uri_.path() << " topicIdHash:" << topicIdHash
                                                              << " topicIdFrame:" << util::hexStr(topicIdFrame_)
                                                              << "Call timeout in milliseconds:" << callTimeoutMs_);
    }

    ~ClientAsyncImpl() override { closeNoThrow(); }

    ClientAsyncImpl(const ClientAsyncImpl&) = delete;
    ClientAsyncImpl& operator=(const ClientAsyncImpl&) = delete;

    // Registers and waits for the registration; then accepts requests.
    void init()
    {
        LOG4CPLUS_TRACE(logger_, "Register ClientAsyncImpl with MOX ");
        std::weak_ptr<EventsHandler> handler = this->shared_from_this();
        mox_->registerClient(util::getSocketIdentity(*dealer_), uri_, handler, properties_);
        if (!waitForRegistrationEvent(REGISTERED)) {
            static const char* const text = "ClientAsyncImpl did not receive registered event";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        state_ = INITIALIZED;
        if (callTimeoutMs_ != NO_CALL_TIMEOUT_MS) timeoutTask_ = std::thread([this] { runTimeoutTask(); });
    }

    // Sends one request; the future completes with the reply, or fails with
    // the time-out, the disconnection or the close that ends the wait.
    future<TRep> sendRequest(TReq& request, SpanPtr span)
    {
        checkState();
        request.mutable_header()->Clear();
        const std::size_t size = request.ByteSizeLong();
        if (!fitsProtobuf(size)) {
            const std::string text = "Request of " + std::to_string(size) + " bytes is larger than 2147483647 bytes";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        const std::int32_t id = requestCounter_.fetch_add(1);
        promise<TRep> reply;
        future<TRep> result = reply.get_future();
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            // A close that ran since the first check has failed every request
            // it found: this one must not stay behind it.
            checkState();
            pending_.emplace(id, Pending{Clock::now(), std::move(reply)});
        }

        wql::rr::WqlHeader header;
        header.set_sampleseq(static_cast<std::uint32_t>(id));
        header.set_typehash(SERVICE_HASH);
        if (span && opentelemetry::trace::Provider::GetTracerProvider()->GetTracer("WqlPublisherCpp", "", "")) {
            header.set_tracecontext(util::tracing::serializeSpan(span));
        }
        const std::string headerBytes = header.SerializeAsString();
        zmq::message_t payload(size);
        request.SerializeWithCachedSizesToArray(static_cast<std::uint8_t*>(payload.data()));

        if (!sendFrames(headerBytes, payload)) {
            {
                std::lock_guard<std::mutex> lock(pendingMutex_);
                pending_.erase(id);
            }
            static const char* const text = "Failed to send request, send queue full.";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        return result;
    }

    bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) override
    {
        switch (event) {
        case POLLER_READABLE:
            LOG4CPLUS_TRACE(logger_, "POLLER_READABLE event received for ClientAsync ");
            readData();
            break;
        case REGISTERED:
            LOG4CPLUS_TRACE(logger_, "REGISTERED event received for ClientAsync ");
            setRegistrationEvent(REGISTERED, socket);
            break;
        case UNREGISTERED:
            LOG4CPLUS_TRACE(logger_, "UNREGISTERED event received for ClientAsync ");
            setRegistrationEvent(UNREGISTERED, nullptr);
            break;
        case CONNECTED:
            LOG4CPLUS_TRACE(logger_, "CONNECTED event received for ClientAsync ");
            {
                std::lock_guard<std::mutex> lock(pendingMutex_);
                connected_ = true;
                if (connectPromise_) {
                    connectPromise_->set_value();
                    connectPromise_.reset();
                }
            }
            notifyConnectionChange(true);
            break;
        case DISCONNECTED:
            LOG4CPLUS_TRACE(logger_, "DISCONNECTED event received for ClientAsync ");
            {
                std::lock_guard<std::mutex> lock(pendingMutex_);
                cancelAllPendingRequests();
                connected_ = false;
            }
            notifyConnectionChange(false);
            break;
        case HEARTBEAT_REQUEST:
            LOG4CPLUS_TRACE(logger_, "HEARTBEAT_REQUEST event received for ClientAsync ");
            checkForPendingRequestsTimeout();
            if (state_ == INITIALIZED && connected_) sendHeartbeat();
            break;
        }
        return true;
    }

    std::shared_ptr<Mox> getMox() const override { return mox_; }

    future<void> asyncConnect() override
    {
        checkState();
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (connectPromise_) {
            static const char* const text = "Connect called with already set promise";
            LOG4CPLUS_WARN(logger_, text);
            throw MoxException(text);
        }
        connectPromise_ = std::make_unique<promise<void>>();
        future<void> connected = connectPromise_->get_future();
        if (connected_) {
            connectPromise_->set_value();
            connectPromise_.reset();
        }
        return connected;
    }

    ListenerRegistration registerConnectionListener(Listener listener) override
    {
        return listeners_->add(std::move(listener));
    }

    // Unregisters, fails every pending request with "Client disconnected" and
    // ends the time-out task; an exception that ended the task leaves here.
    // Later calls do nothing.
    void close() override
    {
        if (closing_.exchange(true)) return;
        unregister();
        finishClose();
        if (timeoutTaskError_) std::rethrow_exception(timeoutTaskError_);
    }

    // As close(), on the way to destruction: does not wait for the
    // unregistration and never throws.
    void closeNoThrow() noexcept
    {
        if (closing_.exchange(true)) return;
        destructing_ = true;
        try {
            unregister();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger_, "ClientAsync failed to unregister: " << e.what());
        }
        finishClose();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        Clock::time_point sent;
        promise<TRep> reply;
    };

    static constexpr std::int32_t REGISTRATION_WAIT_MS = 5000;
    static constexpr std::int32_t TIMEOUT_CHECK_PERIOD_MS = 1000;

    void checkState() const
    {
        const std::int32_t state = state_;
        if (state == CLOSED) fail("ClientAsync closed");
        if (state == INITIALIZING) fail("ClientAsync is not INITIALIZED");
    }

    [[noreturn]] void fail(const char* text) const
    {
        LOG4CPLUS_ERROR(logger_, text);
        throw IllegalStateException(text);
    }

    void setRegistrationEvent(WqlMoxEvent event, const std::shared_ptr<zmq::socket_t>& socket)
    {
        {
            std::lock_guard<std::mutex> lock(registrationMutex_);
            if (event == REGISTERED) receiveSocket_ = socket;
            lastRegistrationEvent_ = event;
        }
        registrationCondition_.notify_one();
    }

    // Never waits on the poll thread, which is the one that would deliver it.
    bool waitForRegistrationEvent(WqlMoxEvent event)
    {
        std::unique_lock<std::mutex> lock(registrationMutex_);
        return awaitAnnounced(lock, registrationCondition_, mox_->onPollThread(),
                              std::chrono::milliseconds(REGISTRATION_WAIT_MS),
                              [&] { return lastRegistrationEvent_ == event; });
    }

    void unregister()
    {
        std::shared_ptr<zmq::socket_t> socket;
        {
            std::lock_guard<std::mutex> lock(registrationMutex_);
            socket = receiveSocket_;
        }
        if (!socket) return;  // never registered
        const std::string identity = util::getSocketIdentity(*dealer_);
        if (destructing_) {
            mox_->unregisterClient(identity, {}, socket);
            return;
        }
        mox_->unregisterClient(identity, this->weak_from_this(), socket);
        waitForRegistrationEvent(UNREGISTERED);  // a time-out here is silent
    }

    void finishClose() noexcept
    {
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            cancelAllPendingRequests();
            if (connectPromise_) {
                try {
                    connectPromise_->set_exception(boost::copy_exception(IllegalStateException("ClientAsync closed")));
                } catch (...) {
                }
                connectPromise_.reset();
            }
            std::lock_guard<std::mutex> taskLock(taskMutex_);
            state_ = CLOSED;
        }
        taskCondition_.notify_all();
        if (timeoutTask_.joinable()) {
            if (std::this_thread::get_id() == timeoutTask_.get_id()) {
                timeoutTask_.detach();
            } else {
                timeoutTask_.join();
            }
        }
    }

    void runTimeoutTask()
    {
        try {
            while (state_ == INITIALIZED) {
                checkForPendingRequestsTimeout();
                std::unique_lock<std::mutex> lock(taskMutex_);
                taskCondition_.wait_until(lock, Clock::now() + std::chrono::milliseconds(TIMEOUT_CHECK_PERIOD_MS),
                                          [&] { return state_ == CLOSED; });
            }
        } catch (...) {
            timeoutTaskError_ = std::current_exception();
        }
    }

    void checkForPendingRequestsTimeout()
    {
        const auto now = Clock::now();
        const auto limit = std::chrono::milliseconds(callTimeoutMs_);
        std::lock_guard<std::mutex> lock(pendingMutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.sent + limit < now) {
                try {
                    it->second.reply.set_exception(boost::copy_exception(TimeoutException("timeout")));
                } catch (...) {
                    // one entry's failure leaves the others to expire
                }
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The caller holds the pending mutex. When a received message cancels,
    // the line goes through the limit of `dropLog`.
    void cancelAllPendingRequests(RateLimitedLog* dropLog = nullptr)
    {
        const std::string text = "Cancel " + std::to_string(pending_.size()) + " pending requests. ";
        if (dropLog != nullptr) {
            dropLog->log(log4cplus::INFO_LOG_LEVEL, text);
        } else {
            LOG4CPLUS_INFO(logger_, text);
        }
        for (auto& entry : pending_) {
            try {
                entry.second.reply.set_exception(boost::copy_exception(MoxException("Client disconnected")));
            } catch (...) {
                // one entry's failure leaves the others to fail
            }
        }
        pending_.clear();
    }

    // Under the send mutex, so that the frames of two messages never mix.
    bool sendFrames(const std::string& headerBytes, zmq::message_t& payload)
    {
        constexpr auto MORE = zmq::send_flags::sndmore | zmq::send_flags::dontwait;
        std::lock_guard<std::mutex> lock(sendMutex_);
        int error = 0;
        try {
            if (!dealer_->send(zmq::buffer(topicIdFrame_), MORE)) error = EAGAIN;  // the queue is full
        } catch (const zmq::error_t& e) {
            error = e.num();
        }
        if (error != 0) {
            LOG4CPLUS_ERROR(logger_, "ClientAsync sending first fragment (topicIdFrame) failed: code:"
                                         << error << " msg:" << zmq_strerror(error));
            return false;
        }
        error = EAGAIN;
        try {
            if (dealer_->send(zmq::buffer(headerBytes), MORE) && dealer_->send(payload, zmq::send_flags::dontwait)) {
                return true;
            }
        } catch (const zmq::error_t& e) {
            error = e.num();
        }
        LOG4CPLUS_ERROR(logger_, "ClientAsync sending wqlHeaderFrame and wqlRequest failed: code:"
                                     << error << " msg:" << zmq_strerror(error));
        return false;
    }

    void sendHeartbeat()
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        try {
            // A frame refused because the queue is full is dropped without a report.
            if (dealer_->send(zmq::buffer(topicIdFrame_), zmq::send_flags::sndmore | zmq::send_flags::dontwait) &&
                dealer_->send(zmq::buffer(heartbeatHeader_), zmq::send_flags::dontwait)) {
                LOG4CPLUS_TRACE(logger_, "ClientAsync sent heartbeat back to MOX");
            }
        } catch (const zmq::error_t& e) {
            LOG4CPLUS_ERROR(logger_,
                            "AsyncClient heart beat: sending heartbeat (topicIdFrame, wqlHeaderFrameMsg) "
                            "failed: code:"
                                << e.num() << " msg:" << e.what());
        }
    }

    // One message per event, always read whole.
    void readData()
    {
        zmq::socket_t& socket = *receiveSocket_;
        try {
            std::vector<std::string> frames{util::readFrame(socket)};
            while (util::getSocketHasRcvMore(socket)) frames.push_back(util::readFrame(socket));
            auto message = readReplyMessage<TRep>(frames, protocolVersion_);
            if (message.verdict != ReplyVerdict::TOPIC_FRAME_SHORT) {
                LOG4CPLUS_TRACE(logger_,
                                "Wql ClientAsync: Got topicId = " << message.topicId << " version=" << message.version);
            }
            switch (message.verdict) {
            case ReplyVerdict::TOPIC_FRAME_SHORT:
                dropLog_.log(log4cplus::WARN_LOG_LEVEL,
                             "ClientAsync: expecting topic id frame to be at least 8 bytes ");
                break;
            case ReplyVerdict::VERSION_MISMATCH: {
                dropLog_.log(log4cplus::ERROR_LOG_LEVEL, "Wql ClientAsync: VERSION MISMATCH!!!!!");
                std::lock_guard<std::mutex> lock(pendingMutex_);
                cancelAllPendingRequests(&dropLog_);
                break;
            }
            case ReplyVerdict::MISSING_FRAMES:
                dropLog_.log(log4cplus::WARN_LOG_LEVEL, "Malformed message received, missing frames.");
                break;
            case ReplyVerdict::BAD_HEADER:
                dropLog_.log(log4cplus::WARN_LOG_LEVEL, "Parsing wqlHeader failed for ASyncClient socket");
                break;
            case ReplyVerdict::NO_SAMPLE_SEQ:
                dropLog_.log(log4cplus::WARN_LOG_LEVEL, "Malformed header received (missing sample seq).");
                break;
            case ReplyVerdict::UNRECOGNISED:
                dropLog_.log(log4cplus::WARN_LOG_LEVEL, "Reply not recognized for ASyncClient socket. Ignoring reply!");
                break;
            case ReplyVerdict::REPLY:
            case ReplyVerdict::UNKNOWN_CODE:
                complete(std::move(message));
                break;
            }
        } catch (const std::exception& e) {
            dropLog_.log(log4cplus::ERROR_LOG_LEVEL, std::string("Failed to process reply. msg:") + e.what());
            util::discardFrames(socket);
        }
    }

    // A reply for a request that is no longer pending (answered, timed out or
    // cancelled) is dropped without a report.
    void complete(ReplyMessage<TRep>&& message)
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto found = pending_.find(message.id);
        if (found == pending_.end()) return;
        if (message.verdict == ReplyVerdict::REPLY) {
            found->second.reply.set_value(std::move(*message.reply));
        } else {
            found->second.reply.set_exception(
                completionFailure(message.code, message.message ? &*message.message : nullptr));
        }
        pending_.erase(found);
    }

    void notifyConnectionChange(bool connected)
    {
        listeners_->visit([this, connected](Listener& listener) {
            try {
                listener(connected);
            } catch (const std::exception& e) {
                LOG4CPLUS_WARN(logger_, "Connection listener failed: " << e.what());
            } catch (...) {
                LOG4CPLUS_WARN(logger_, "Connection listener failed");
            }
        });
    }

    const Uri uri_;
    const qos::QoSList qosList_;
    const Mox::Properties properties_;
    const std::shared_ptr<WqlMox> mox_;
    log4cplus::Logger logger_;
    // The lines of replies dropped on the poll thread: a peer must not flood the log.
    RateLimitedLog dropLog_;
    std::atomic<std::int32_t> requestCounter_{0};
    // The dealer's sends, so that the frames of two messages never mix.
    std::mutex sendMutex_;
    std::shared_ptr<zmq::socket_t> dealer_;
    std::string topicIdFrame_;
    // lastRegistrationEvent_, and receiveSocket_ for threads other than the
    // poll thread, the only one that sets it and reads it without the lock.
    std::mutex registrationMutex_;
    std::condition_variable registrationCondition_;  // a registration event came
    std::shared_ptr<zmq::socket_t> receiveSocket_;
    std::atomic<std::int32_t> state_{INITIALIZING};
    std::int32_t lastRegistrationEvent_ = NO_EVENT;
    // pending_ and connectPromise_, the changes of connected_, and the change
    // of state_ to CLOSED: a request admitted under it is failed by close.
    std::mutex pendingMutex_;
    std::map<std::int32_t, Pending> pending_;
    std::atomic<bool> connected_{false};
    std::unique_ptr<promise<void>> connectPromise_;
    std::atomic<bool> destructing_{false};
    std::atomic<bool> closing_{false};
    std::string heartbeatHeader_;
    const std::shared_ptr<details::NotificationQueue<Listener>> listeners_;
    const std::int32_t protocolVersion_;
    std::int64_t callTimeoutMs_ = NO_CALL_TIMEOUT_MS;
    std::thread timeoutTask_;
    std::exception_ptr timeoutTaskError_;
    std::condition_variable taskCondition_;  // state_ became CLOSED
    // The time-out task's wait between two checks, so that close's notice of
    // CLOSED cannot fall between the task's test of the state and its sleep.
    std::mutex taskMutex_;
};

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
