/*
 * Publishes typed samples over a ZeroMQ dealer socket that each publisher creates for itself.
 * After construction, init() registers the socket identity with the middleware and waits for the
 * REGISTERED event; until then publishing is refused. Both publish overloads meet in
 * internalPublish, which builds the header once and repeats attempt() with growing pauses until
 * the sample is out or the time-out passes. The frame sender carries a half-sent sample over from
 * one attempt, or one call, to the next. close() and publishing exclude each other through one
 * mutex, while a second one guards the list of instance publishers.
 */
#pragma once
// The wql publisher: each sample goes out through the publisher's dealer as
// three frames: the topic frame, the middleware header (topic id hash, type
// hash, source time, sample sequence) and the payload.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/ps/WqlObtainImpl.hpp"
#include "mox/ps/internal/WqlBasePubSub.hpp"
#include "mox/ps/detail/SaturatingDeadline.hpp"
#include "mox/ps/detail/WqlFrameSender.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace ps {

// Declared ahead because the publisher keeps pointers to it; its definition arrives with the
// include at the end, before newInstancePublisher is instantiated.
template <typename T, typename ST>
class WqlInstancePublisher;

// Must be owned by a shared_ptr before init() or newInstancePublisher() runs, since both call
// shared_from_this().
template <typename T, typename ST>
class WqlPublisher : public internal::WqlBasePubSub<T, ST>,
                     public Publisher<T>,
                     public EventsHandler,
                     public std::enable_shared_from_this<WqlPublisher<T, ST>> {
    using Base = internal::WqlBasePubSub<T, ST>;

public:
    WqlPublisher(const Uri& uri, const typename Base::QosList& qosList, const Mox::Properties& properties,
                 const std::shared_ptr<WqlMox>& mox)
        : Base(uri, qosList, properties, mox),
          topicIdHash_(util::topicNameHash(uri.path())),
          typeHash_(ST::TYPE_HASH),
          topicIdFrame_(util::createFrame0(topicIdHash_)),
          endpoint_("tcp://" + uri.authority()),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.publisher"))
    {
        util::checkWqlUri(uri, true, true);
        // The base constructor has already thrown for a null mox, so it can be dereferenced here.
        dealer_ = mox->createDealer();
        sender_ = std::make_unique<detail::WqlFrameSender<zmq::socket_t>>(*dealer_);
        LOG4CPLUS_TRACE(logger_, "WqlPublisher topicName:" << uri.path() << " topicIdHash:" << topicIdHash_
                                                           << " topicIdFrame:" << util::hexStr(topicIdFrame_));
    }

    ~WqlPublisher() override
    {
        if (this->state() != detail::CLOSED) {
            // No shared owner is left at this point, so weak_from_this() would be expired. The
            // flag makes close() pass an empty handler and skip the wait for an event that could
            // not arrive.
            destroying_ = true;
            close();
        }
    }

    void init()
    {
        LOG4CPLUS_TRACE(logger_, "Register WqlPublisher with MOX ");
        std::weak_ptr<EventsHandler> handler = this->shared_from_this();
        this->mox()->registerPublisher(endpoint_, util::getSocketIdentity(*dealer_), handler, this->properties());
        // On a time-out (5000 ms) the state stays short of CLOSED, so the destructor still
        // unregisters the socket.
        if (!this->waitForEvent(REGISTERED)) {
            static const char* const text = "WqlPublisher did not receive registered event";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        // Optional pause that gives peers time to connect before the first sample. It blocks the
        // caller of init(), and because INITIALIZED is set after it, a publish during the pause
        // fails in checkState().
        const std::int64_t delay = util::getLongProperty(this->properties(), "wql.ps.slowJoinerDelayMs", 0);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        this->setState(detail::INITIALIZED);
    }

    std::shared_ptr<Mox> getMox() const override { return this->mox(); }

    std::shared_ptr<T> createDataEntity() override
    {
        this->checkState();
        return std::make_shared<ST>();
    }

    void publish(const T& data, const std::chrono::milliseconds& timeout) override
    {
        internalPublish(nullptr, data, timeout);
    }

    void publish(double sourceTime, const T& data, const std::chrono::milliseconds& timeout) override
    {
        internalPublish(&sourceTime, data, timeout);
    }

    std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T&) override
    {
        // Instance publishers come from newInstancePublisher(), which the delegator calls instead.
        throw IllegalStateException("Not implemented");
    }

    // Concurrent calls unregister once; the later ones return at once.
    void close() override
    {
        // Marks the entity CLOSED before taking the mutex, so new publishes are refused while
        // close() waits for a running one, which may hold the mutex for its whole time-out.
        if (!this->claimClose()) return;
        std::lock_guard<std::mutex> lock(publishMutex_);
        if (destroying_) {
            this->mox()->unregisterPublisher(endpoint_, util::getSocketIdentity(*dealer_), {});
        } else {
            this->mox()->unregisterPublisher(endpoint_, util::getSocketIdentity(*dealer_), this->weak_from_this());
            // The result is ignored: without UNREGISTERED the close simply goes on after the
            // time-out.
            this->waitForEvent(UNREGISTERED);
        }
        std::lock_guard<std::mutex> listLock(listMutex_);
        for (auto* instance : instances_) instance->close();
    }

    // Wakes the waitForEvent() call in init() or close(). The socket argument is unused, as
    // samples leave through the publisher's own dealer.
    bool events(std::shared_ptr<zmq::socket_t>&, WqlMoxEvent event) override
    {
        if (event == REGISTERED || event == UNREGISTERED) {
            LOG4CPLUS_TRACE(logger_, (event == REGISTERED ? "REGISTERED event received for WqlPublisher "
                                                          : "UNREGISTERED event received for WqlPublisher "));
            this->setLastEvent(event);
        }
        return true;
    }

    // A null sourceTime means the caller gave none and the current time is used; a pointer keeps
    // that apart from an explicit 0.0.
    void internalPublish(const double* sourceTime, const T& data, const std::chrono::milliseconds& timeout)
    {
        this->checkState();
        if (timeout.count() < 0) {
            static const char* const text = "negative timeout given to publish";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        std::lock_guard<std::mutex> lock(publishMutex_);
        using Clock = std::chrono::system_clock;
        // Taken after the lock, so waiting behind another publish does not count against the
        // time-out. The same reading serves as the default source time.
        const auto start = Clock::now();
        const auto deadline = detail::saturatingDeadline<Clock>(start, timeout);

        wql::rr::WqlHeader header;
        header.set_topicidhash(topicIdHash_);
        header.set_typehash(typeHash_);
        header.set_sourcetimestamp(sourceTime != nullptr ? *sourceTime : secondsSinceEpoch(start));
        // Advances once per call, not per attempt: retries carry the same number, and a sample
        // that times out still uses one up.
        header.set_sampleseq(sampleSeq_++);
        // Kept between samples, as the frames are, so that a sample allocates
        // nothing beyond its payload.
        header.SerializeToString(&headerBytes_);
        const std::string& headerBytes = headerBytes_;
        const ST& impl = obtainImpl<T, ST>(data, logger_);

        bool underway = false;  // this sample's first frame was accepted
        auto backoff = std::chrono::milliseconds(1);
        auto last = start;
        // Pauses double from 1 ms and are cut to the time left: with a 10 ms time-out, attempts
        // fall at roughly 0, 1, 3 and 7 ms, then one more near the end if the deadline has not
        // passed. A time-out of 0 gives exactly one attempt.
        for (;;) {
            if (attempt(impl, headerBytes, underway)) return;
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - last);
            if (remaining.count() <= 0) break;
            std::this_thread::sleep_for(std::min(remaining, backoff));
            backoff *= 2;
            last = Clock::now();
            if (deadline < last) break;
        }
        // If the first frame was accepted, the rest stays in the sender and goes out with a later
        // publish, so a timed-out sample may still be delivered.
        throw TimeoutException("timeout");
    }

    // The delegator's createInstancePublisher.
    std::unique_ptr<InstancePublisher<T>> newInstancePublisher(const T& instance)
    {
        this->checkState();
        auto created = std::make_unique<WqlInstancePublisher<T, ST>>(this->shared_from_this());
        // Done before the list is touched, so a rejected instance leaves no entry behind.
        created->setInstance(obtainImpl<T, ST>(instance, logger_));
        std::lock_guard<std::mutex> lock(listMutex_);
        // The list borrows the pointer and the caller owns the object. The entry must be removed
        // through forgetInstancePublisher() before the object dies, or close() would call through
        // a dangling pointer.
        instances_.push_back(created.get());
        return created;
    }

    void forgetInstancePublisher(const WqlInstancePublisher<T, ST>* instance)
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
    }

private:
    static double secondsSinceEpoch(std::chrono::system_clock::time_point time)
    {
        using namespace std::chrono;
        // Whole microseconds as fractional seconds: 1500000 becomes 1.5.
        return duration_cast<microseconds>(time.time_since_epoch()).count() / 1e6;
    }

    // One send attempt; true when the whole sample is out.
    bool attempt(const ST& impl, const std::string& headerBytes, bool& underway)
    {
        int error = 0;
        if (sender_->hasUnsent()) {
            // The rest of this sample, or of an earlier one that timed out.
            if (!sender_->finish(error)) {
                logRestFailed(error);
                return false;
            }
            // If sample 5 was half sent in this call, finishing it completes the job. If it was
            // left by an earlier call, underway is false and the code goes on to send the current
            // sample 6.
            if (underway) return true;
        }
        zmq::message_t payload;
        // Serialized anew for each attempt that starts the message, because the previous payload
        // was moved into frames_ and is cleared above the refill.
        if (!impl.toByteArray(payload)) {
            static const char* const text = "Wql data entity failed to serialize";
            LOG4CPLUS_ERROR(logger_, text);
            throw MoxException(text);
        }
        zmq::message_t first(topicIdFrame_.data(), topicIdFrame_.size());
        std::deque<zmq::message_t>& rest = frames_;
        rest.clear();
        rest.emplace_back(headerBytes.data(), headerBytes.size());
        rest.push_back(std::move(payload));
        LOG4CPLUS_TRACE(logger_, "Publisher's dealer socket sending topicIdFrame:" << util::hexStr(topicIdFrame_));
        LOG4CPLUS_TRACE(logger_, "Publisher's dealer socket sending wqlHeaderFrameMsg:" << util::hexStr(headerBytes));
        // Must precede send(), which swaps the frames out of rest.
        LOG4CPLUS_TRACE(logger_,
                        "Publisher's dealer socket sending wqlDataEntityMsg:" << util::hexStr(rest.back().to_string()));
        switch (sender_->send(first, std::move(rest), error)) {
        case detail::WqlFrameSender<zmq::socket_t>::SENT:
            return true;
        case detail::WqlFrameSender<zmq::socket_t>::FIRST_FRAME_FAILED:
            LOG4CPLUS_ERROR(logger_, "Sending first fragment (topicIdFrame) failed: code:" << error << " msg:"
                                                                                           << zmq_strerror(error));
            return false;
        case detail::WqlFrameSender<zmq::socket_t>::REST_FAILED:
            // Tells the next attempt that the unsent frames belong to this sample, so it finishes
            // them rather than sending the sample twice.
            underway = true;
            logRestFailed(error);
            return false;
        }
        return false;
    }

    void logRestFailed(int error)
    {
        LOG4CPLUS_ERROR(logger_, "Sending wqlHeaderFrame and wqlDataEntity failed: code:" << error << " msg:"
                                                                                          << zmq_strerror(error));
    }

    // Declared before topicIdFrame_, which is computed from it; members initialize in declaration
    // order.
    const std::uint32_t topicIdHash_;
    const std::uint32_t typeHash_;
    const std::string topicIdFrame_;
    const std::string endpoint_;
    log4cplus::Logger logger_;
    std::atomic<bool> destroying_{false};
    // Declared before sender_, which holds a reference to the socket, so that the socket is
    // destroyed after it.
    std::unique_ptr<zmq::socket_t> dealer_;
    std::unique_ptr<detail::WqlFrameSender<zmq::socket_t>> sender_;
    // Guarded by publishMutex_; wraps to 0 after 4294967295.
    std::uint32_t sampleSeq_ = 0;
    // Under publishMutex_: the header and the frames after the topic frame.
    std::string headerBytes_;
    std::deque<zmq::message_t> frames_;
    // Also keeps the dealer, which ZeroMQ does not allow threads to use concurrently, to one
    // thread at a time. close() takes this mutex before listMutex_; the reverse order elsewhere
    // could deadlock.
    std::mutex publishMutex_;
    std::vector<WqlInstancePublisher<T, ST>*> instances_;
    std::mutex listMutex_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn

#include "mox/ps/WqlInstancePublisher.hpp"
