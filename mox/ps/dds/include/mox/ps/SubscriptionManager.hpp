#pragma once
// The subscriptions of one DDS subscriber and the reader listener that serves
// the asynchronous ones.
//
// Two mutexes: the first guards the asynchronous listeners and notifiers and
// is held while they are called (on Fast DDS's thread); the second guards the
// synchronous listeners and is held while poll calls them. A registration
// holds both, first then second. Hence a callback must not register or close
// a subscription of its own subscriber, nor close that subscriber: it would
// wait for itself, or for a thread that waits for it.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fastdds/dds/core/LoanableSequence.hpp>
#include <fastdds/dds/core/status/StatusMask.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/ps/DataEventFilter.hpp"
#include "mox/ps/DdsSubscription.hpp"
#include "mox/ps/FilterIntersection.hpp"
#include "mox/ps/detail/EventMatch.hpp"
#include "mox/ps/detail/Loans.hpp"
#include "mox/ps/detail/ReturnCode.hpp"
#include "tarn/mox/ps/DataEvent.hpp"
#include "tarn/mox/ps/Subscriber.hpp"
#include "tarn/mox/ps/Subscription.hpp"
#include "tarn/mox/ps/detail/UUID.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class DdsSubscriber;

namespace detail {

// Serves a reader for as long as the reader exists: the reader's deleter keeps
// it, because Fast DDS may still be inside a callback when the listener is
// unset. Detaching waits for a running dispatch to end.
class GatedReaderListener : public eprosima::fastdds::dds::DataReaderListener {
public:
    using Dispatch = std::function<void()>;

    GatedReaderListener() : logger_(log4cplus::Logger::getInstance("qar.mox.dds.subscriber")) {}

    void attach(Dispatch dispatch)
    {
        std::lock_guard<std::mutex> lock(gate_);
        dispatch_ = std::move(dispatch);
    }

    // Returns once no dispatch runs; none starts afterwards.
    void detach()
    {
        std::lock_guard<std::mutex> lock(gate_);
        dispatch_ = nullptr;
    }

    void on_data_available(eprosima::fastdds::dds::DataReader*) override
    {
        std::lock_guard<std::mutex> lock(gate_);
        if (!dispatch_) return;
        // Nothing may leave into Fast DDS's thread: it would end the process.
        try {
            dispatch_();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger_, "Subscription dispatch failed: " + std::string(e.what()));
        } catch (...) {
            LOG4CPLUS_ERROR(logger_, "Subscription dispatch failed");
        }
    }

    void on_subscription_matched(eprosima::fastdds::dds::DataReader*,
                                 const eprosima::fastdds::dds::SubscriptionMatchedStatus&) override
    {
    }

    void on_requested_deadline_missed(eprosima::fastdds::dds::DataReader*,
                                      const eprosima::fastrtps::RequestedDeadlineMissedStatus&) override
    {
        LOG4CPLUS_WARN(logger_, "on_requested_deadline_missed");
    }

    void on_requested_incompatible_qos(eprosima::fastdds::dds::DataReader*,
                                       const eprosima::fastdds::dds::RequestedIncompatibleQosStatus&) override
    {
        LOG4CPLUS_WARN(logger_, "Requested incompatible QoS ");
    }

private:
    log4cplus::Logger logger_;
    std::mutex gate_;
    Dispatch dispatch_;
};

}  // namespace detail

template <class T, class ST>
class SubscriptionManager {
public:
    using DdsType = typename ST::DdsType;
    using Listener = typename Subscriber<T>::Listener;
    using Notifier = typename Subscriber<T>::Notifier;
    using Kind = SubscriptionKind;

    struct SubscriptionInfo {
        std::string id;
        DataEventFilter<T> filter;
        Listener callback;
    };
    struct NotifierSubscriptionInfo {
        std::string id;
        DataEventFilter<T> filter;
        Notifier callback;
    };

    SubscriptionManager(std::shared_ptr<detail::fdds::DomainParticipant>& participant,
                        std::shared_ptr<detail::fdds::DataReader>& reader, DdsSubscriber<T, ST>& subscriber,
                        std::shared_ptr<detail::GatedReaderListener> listener)
        : logger(log4cplus::Logger::getInstance("qar.mox.dds.subscriber")),
          participant(participant),
          subscriber(subscriber),
          reader(reader),
          listener(std::move(listener))
    {
        this->listener->attach([this] { onDataAvailable(); });
        const detail::ReturnCode_t code = reader->set_listener(this->listener.get());
        if (!detail::isOk(code)) {
            this->listener->detach();
            const std::string text =
                "Failed to attach a listener to the DDS reader" + std::string(" code:") + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, text);
            throw std::runtime_error(text);
        }
    }

    SubscriptionManager(const SubscriptionManager&) = delete;
    SubscriptionManager& operator=(const SubscriptionManager&) = delete;

    ~SubscriptionManager()
    {
        const detail::ReturnCode_t code = reader->set_listener(nullptr, eprosima::fastdds::dds::StatusMask::none());
        if (!detail::isOk(code)) {
            LOG4CPLUS_ERROR(
                logger, "errMsg:" + std::string("Failed to set listener to none") + " code:" + detail::codeText(code));
        }
        // Fast DDS does not wait for a running callback when the listener is unset.
        listener->detach();
    }

    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener& callback,
                                            std::shared_ptr<DdsSubscriber<T, ST>> owner)
    {
        return add(syncListeners, Kind::SYNC_LISTENER, filter, callback, std::move(owner));
    }

    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener& callback,
                                                 std::shared_ptr<DdsSubscriber<T, ST>> owner)
    {
        return add(asyncListeners, Kind::ASYNC_LISTENER, filter, callback, std::move(owner));
    }

    std::unique_ptr<Subscription> subscribeAsyncWithNotifier(const DataEventFilter<T>& filter, Notifier& callback,
                                                             std::shared_ptr<DdsSubscriber<T, ST>> owner)
    {
        return add(notifiers, Kind::NOTIFIER, filter, callback, std::move(owner));
    }

    // Once this returns, the subscription's callback is not called again.
    void unsubscribe(Kind kind, const std::string& id)
    {
        if (kind == Kind::SYNC_LISTENER) {
            std::lock_guard<std::mutex> second(secondMutex);
            syncListeners.erase(id);
        } else {
            std::lock_guard<std::mutex> first(firstMutex);
            if (kind == Kind::ASYNC_LISTENER) {
                asyncListeners.erase(id);
            } else {
                notifiers.erase(id);
            }
        }
    }

    // Calls the synchronous listeners with the samples of one take (poll).
    template <class Samples>
    void deliverToSyncListeners(Samples& samples, const detail::fdds::SampleInfoSeq& infos)
    {
        std::lock_guard<std::mutex> second(secondMutex);
        // Each sample is judged once, whatever the number of listeners.
        syncAccepted_.resize(static_cast<std::size_t>(samples.length()));
        for (detail::fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
            syncAccepted_[static_cast<std::size_t>(i)] = subscriber.accepts(infos[i], samples[i]);
        }
        for (auto& entry : syncListeners) {
            const SubscriptionInfo& info = entry.second;
            for (detail::fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
                if (!syncAccepted_[static_cast<std::size_t>(i)]) continue;
                if (!detail::matchesFilter<T, ST>(info.filter, samples[i], infos[i])) continue;
                const auto event = detail::viewingEvent<T, ST>(info.filter, samples[i], infos[i]);
                info.callback(subscriberInterface(), event);
            }
        }
    }

    static bool matchInstanceEvent(detail::fdds::ViewStateKind viewState, const DataEventFilter<T>& filter)
    {
        return detail::matchInstanceEvent<T>(viewState, filter);
    }

    static InstanceEvent createInstanceEventFrom(const detail::fdds::SampleInfo& info)
    {
        return detail::createInstanceEventFrom(info);
    }

private:
    template <class Infos, class Callback>
    std::unique_ptr<Subscription> add(Infos& infos, Kind kind, const DataEventFilter<T>& filter, Callback& callback,
                                      std::shared_ptr<DdsSubscriber<T, ST>> owner)
    {
        std::lock_guard<std::mutex> first(firstMutex);
        std::lock_guard<std::mutex> second(secondMutex);
        ensureUniqueFilter(filter);
        const std::string id = detail::newUUID();
        infos.emplace(id, typename Infos::mapped_type{id, filter, callback});
        return std::make_unique<DdsSubscription<T, ST>>(id, std::move(owner), kind);
    }

    // Every live subscription of a subscriber, whatever its kind, has a filter
    // disjoint from the others. The caller holds both mutexes.
    void ensureUniqueFilter(const DataEventFilter<T>& filter)
    {
        bool intersects = false;
        for (const auto& e : asyncListeners) intersects = intersects || filtersIntersect(filter, e.second.filter);
        for (const auto& e : notifiers) intersects = intersects || filtersIntersect(filter, e.second.filter);
        for (const auto& e : syncListeners) intersects = intersects || filtersIntersect(filter, e.second.filter);
        if (intersects) {
            const std::string text = "Filter intersects with an already registered subscription";
            LOG4CPLUS_ERROR(logger, text);
            throw std::runtime_error(text);
        }
    }

    void onDataAvailable()
    {
        std::lock_guard<std::mutex> first(firstMutex);
        if (!notifiers.empty()) dispatchToNotifiers();
        if (!asyncListeners.empty()) dispatchToListeners();
    }

    Subscriber<T>& subscriberInterface() { return subscriber; }

    // Samples are read, not taken: they stay for the reads and for listeners.
    void dispatchToNotifiers()
    {
        namespace fdds = detail::fdds;
        fdds::LoanableSequence<DdsType> samples;
        fdds::SampleInfoSeq infos;
        const detail::ReturnCode_t code = reader->read(samples, infos, fdds::LENGTH_UNLIMITED, fdds::ANY_SAMPLE_STATE,
                                                       fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
        detail::LoanReturn loan(*reader, samples, infos, logger,
                                "Subscription manager listener failed to return loaned data back to the middle-layer");
        if (code == detail::ReturnCode_t::RETCODE_NO_DATA) return;
        if (!detail::isOk(code)) {
            LOG4CPLUS_ERROR(logger, "errMsg:" +
                                        std::string("Subscription manager failed to read data when dispatching "
                                                    "to notifiers") +
                                        " code:" + detail::codeText(code));
            return;
        }
        // The samples stay in the reader: a failed decoding counts when one is taken.
        for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
            subscriber.decodedSamples_.pass(&samples[i]);
        }
        for (auto& entry : notifiers) {
            const NotifierSubscriptionInfo& info = entry.second;
            for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
                if (!detail::matchesFilter<T, ST>(info.filter, samples[i], infos[i])) continue;
                guarded([&] { info.callback(subscriberInterface()); });
                break;
            }
        }
    }

    // Takes every sample; each is offered to every listener whose filter and
    // QoS accept it.
    void dispatchToListeners()
    {
        DdsType& sample = listenerSample_;
        detail::fdds::SampleInfo& info = listenerInfo_;
        while (detail::isOk(reader->take_next_sample(&sample, &info))) {
            if (!subscriber.usable(info, sample)) continue;
            for (auto& entry : asyncListeners) {
                const SubscriptionInfo& subscription = entry.second;
                if (subscriber.isQosExceeded(info)) continue;
                if (!detail::matchesFilter<T, ST>(subscription.filter, sample, info)) continue;
                guarded([&] {
                    const auto event = detail::viewingEvent<T, ST>(subscription.filter, sample, info);
                    subscription.callback(subscriberInterface(), event);
                });
            }
        }
        // Samples that did not decode after the last one taken were skipped too.
        subscriber.decodedSamples_.check(&sample);
    }

    // An application callback that throws loses its own delivery only.
    template <class F>
    void guarded(F&& call)
    {
        try {
            call();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger, "Subscription callback failed: " + std::string(e.what()));
        } catch (...) {
            LOG4CPLUS_ERROR(logger, "Subscription callback failed");
        }
    }

    log4cplus::Logger logger;
    std::shared_ptr<detail::fdds::DomainParticipant> participant;
    DdsSubscriber<T, ST>& subscriber;
    std::shared_ptr<detail::fdds::DataReader> reader;
    std::shared_ptr<detail::GatedReaderListener> listener;
    std::mutex firstMutex;
    std::map<std::string, SubscriptionInfo> asyncListeners;
    std::map<std::string, NotifierSubscriptionInfo> notifiers;
    // The sample every listener dispatch takes into, guarded by the first
    // mutex. Kept between dispatches so that its sequences keep their storage
    // and a take allocates nothing once the arrays have reached their length.
    DdsType listenerSample_;
    detail::fdds::SampleInfo listenerInfo_;
    std::mutex secondMutex;
    std::map<std::string, SubscriptionInfo> syncListeners;
    // What poll's current take may deliver, guarded by the second mutex.
    std::vector<bool> syncAccepted_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
