/*
 * Receives samples of one topic through one data reader and hands them out as entities, as loans
 * or through listeners. Direct reads take samples from the reader, drop those that are not usable
 * or are too late, and give the loan back before returning; a loaned read moves that duty into the
 * returned object. Subscriptions and poll go through the subscription manager, which shares the
 * reader and the listener. Close sets the state, then drops the manager, the reader and the topic
 * in that order. Calls already running work on their own shared copies of the reader.
 */
#pragma once
// The DDS subscriber engine: one DDS subscriber entity and one data reader;
// plain, loaned and instance reads, poll, data-event reads and subscriptions.
//
// A callback must not register or close subscriptions of its own subscriber,
// nor close the subscriber (see SubscriptionManager).

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fastdds/dds/core/LoanableSequence.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "mox/dds/icd/Deleters.hpp"
#include "mox/ps/ImmutableDataEvent.hpp"
#include "mox/ps/SubscriptionManager.hpp"
#include "mox/ps/detail/DdsQos.hpp"
#include "mox/ps/detail/DdsTime.hpp"
#include "mox/ps/detail/DecodedSamples.hpp"
#include "mox/ps/detail/EventMatch.hpp"
#include "mox/ps/detail/Loans.hpp"
#include "mox/ps/detail/ReadWait.hpp"
#include "mox/ps/detail/SampleAccess.hpp"
#include "mox/ps/detail/SaturatingDeadline.hpp"
#include "mox/ps/internal/DdsBasePubSub.hpp"
#include "tarn/mox/ps/Subscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

// Must be owned by a shared_ptr, as newDdsSubscriber does: loans and subscriptions call
// shared_from_this to keep the subscriber alive. That call does not work inside the constructor,
// so the manager is given a plain reference there.
template <class T, class ST>
class DdsSubscriber : public std::enable_shared_from_this<DdsSubscriber<T, ST>>,
                      public Subscriber<T>,
                      public internal::DdsBasePubSub<T, ST> {
    using Base = internal::DdsBasePubSub<T, ST>;

public:
    using DdsType = typename ST::DdsType;
    using FastDDSDataSeq = detail::fdds::LoanableSequence<DdsType>;
    using SampleInfoSeq = detail::fdds::SampleInfoSeq;
    using Listener = typename Subscriber<T>::Listener;
    using Notifier = typename Subscriber<T>::Notifier;
    using Manager = SubscriptionManager<T, ST>;

    // One lent sample. It keeps the subscriber and the reader: the loan can
    // be returned after the subscriber's close, and the reader is deleted
    // only once no loan is out.
    class DdsLoanedDataEntity : public LoanedDataEntity<T> {
    public:
        // The view starts on a null holder with a deleter that does nothing, because the sample it
        // will show later is memory of the reader and must not be freed here.
        DdsLoanedDataEntity(std::shared_ptr<DdsSubscriber> owner, std::shared_ptr<detail::fdds::DataReader> reader)
            : view(Holder(nullptr, &icd::dds::noOpDeleter<DdsType>)),
              owner(std::move(owner)),
              reader_(std::move(reader))
        {
        }

        // An exception leaving a destructor would end the program, so a failed return is swallowed
        // here. Callers who need to know of it call close themselves.
        ~DdsLoanedDataEntity() override
        {
            try {
                close();
            } catch (...) {
                // close has logged it.
            }
        }

        // The reference leads to memory lent by the reader and must not be used after close.
        T& getData() override { return view; }

        // Later calls do nothing once the loan is back. If return_loan fails, returned stays
        // false, so another close or the destructor tries again.
        void close() override
        {
            if (returned) return;
            // A take that found no data lends nothing, and then there is nothing to give back.
            if (detail::holdsLoan(samples)) {
                const detail::ReturnCode_t code = reader_->return_loan(samples, infos);
                if (!detail::isOk(code)) {
                    const std::string text = "Failed to return loan back to middle-layer." + std::string(" Uri:") +
                                             owner->uri + " code:" + detail::codeText(code);
                    LOG4CPLUS_ERROR(owner->logger, "errMsg:" + text);
                    throw std::runtime_error(text);
                }
            }
            returned = true;
        }

    private:
        friend class DdsSubscriber;
        // An empty holder makes a placeholder until a sample is lent.
        using Holder = std::unique_ptr<DdsType, void (*)(DdsType*)>;

        // Samples and infos are lent as a pair by one take and must go back together, to the same
        // reader.
        FastDDSDataSeq samples;
        SampleInfoSeq infos;
        ST view;
        // Besides keeping the subscriber alive, this supplies the URI and the logger for the error
        // text in close.
        std::shared_ptr<DdsSubscriber> owner;
        std::shared_ptr<detail::fdds::DataReader> reader_;
        bool returned = false;
    };

    DdsSubscriber(const Uri& uri, const internal::QoSList& qos, const Mox::Properties& properties,
                  const std::shared_ptr<detail::fdds::DomainParticipant>& participant)
        : Base(uri, qos, properties, participant),
          logger(log4cplus::Logger::getInstance("qar.mox.dds.subscriber")),
          decodedSamples_(logger, uri.string())
    {
        {
            // The inner scope ends the lock before the manager is made; only the topic and the
            // reader need it.
            std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
            topic = this->holdTopic(this->createTopic(), logger,
                                    "Failed to delete topic for dds subscriber" + std::string(" Uri:") + uri);
            createReader();
        }
        // Comes before the manager exists, so that no dispatch can start on a reader that
        // decodedSamples_ does not watch yet.
        decodedSamples_.watch(*reader);
        subscriptionManager = std::make_shared<Manager>(this->participant, reader, *this, listener_);
        // Set last, when reader and manager are both in place for the calls that check the state.
        this->state = detail::INITIALIZED;
        LOG4CPLUS_TRACE(logger, "Subscriber for " + uri + " created");
    }

    ~DdsSubscriber() override
    {
        // After an explicit close only the DDS subscriber entity is left to release. The reader's
        // deleter holds a reference to it as well, so the entity cannot go before the reader.
        if (this->state.load() != detail::CLOSED) closeEntities();
        ddsSubscriber.reset();
    }

    std::shared_ptr<T> createDataEntity() override
    {
        this->checkState();
        return createDataEntityInternal<T, ST>();
    }

    void close() override
    {
        if (this->state.load() == detail::CLOSED) {
            LOG4CPLUS_DEBUG(logger, "Subscriber already closed");
            return;
        }
        closeEntities();
    }

    // A count of 0 means everything: the loop then ends only when the reader has nothing left.
    // Samples that are turned down count as taken, so the result can be shorter than count: with
    // count 5 and one late sample among the five taken, four entities come back.
    std::vector<std::shared_ptr<T>> read(std::size_t count) override
    {
        namespace fdds = detail::fdds;
        this->checkState();
        auto current = currentReader();
        std::vector<std::shared_ptr<T>> result;
        // One take returns at most the reader's per-read limit: take until
        // the count is reached or nothing is left.
        std::size_t taken = 0;
        // Each pass asks only for the rest. With count 5 and a reader that yields 3 per take, the
        // first pass asks for 5 and gets 3, the second asks for 2.
        while (count == 0 || taken < count) {
            FastDDSDataSeq samples;
            SampleInfoSeq infos;
            const detail::ReturnCode_t code =
                current->take(samples, infos, detail::ddsLength(count == 0 ? 0 : count - taken), fdds::ANY_SAMPLE_STATE,
                              fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
            // Made before the code is looked at, so that the loan goes back on every way out,
            // including a throw. It is declared after the sequences and therefore destroyed before
            // them, at the end of each pass; entities in the result outlive it.
            detail::LoanReturn loan(*current, samples, infos, logger, READ_LOAN_TEXT);
            if (code == detail::ReturnCode_t::RETCODE_NO_DATA) break;
            throwIfFailed(code, "Reader take failed for dds subscriber.");
            // Without this, a successful but empty take would not advance the count and the loop
            // could spin.
            if (samples.length() == 0) break;
            taken += static_cast<std::size_t>(samples.length());
            for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
                if (!accepts(infos[i], samples[i])) continue;
                result.push_back(createDataEntityFrom<T, ST>(samples[i]));
            }
        }
        return result;
    }

    // Takes at most one sample of the instance. A sample that is turned down has been taken all
    // the same, so null does not prove that none was there.
    std::shared_ptr<T> readInstance(const T& instance) override
    {
        namespace fdds = detail::fdds;
        this->checkState();
        const auto handle = lookupInstance(instance);
        if (handle == fdds::HANDLE_NIL) return nullptr;
        auto current = currentReader();
        FastDDSDataSeq samples;
        SampleInfoSeq infos;
        const detail::ReturnCode_t code = current->take_instance(samples, infos, 1, handle, fdds::ANY_SAMPLE_STATE,
                                                                 fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
        detail::LoanReturn loan(*current, samples, infos, logger, READ_LOAN_TEXT);
        if (code == detail::ReturnCode_t::RETCODE_NO_DATA) return nullptr;
        throwIfFailed(code, "Reader take failed for dds subscriber's readInstance.");
        for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
            if (accepts(infos[i], samples[i])) return createDataEntityFrom<T, ST>(samples[i]);
        }
        return nullptr;
    }

    // On false the caller's value is left as it was.
    bool readInstance(const T& instance, T& value) override
    {
        this->checkState();
        auto found = readInstance(instance);
        if (!found) return false;
        value = *found;
        return true;
    }

    // The null instance makes loan take the next sample of whichever instance.
    std::shared_ptr<LoanedDataEntity<T>> loanedRead() override
    {
        return loan(nullptr, "Reader take failed for dds subscriber's loanedRead.");
    }

    std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override
    {
        return loan(&instance, "Reader take failed for dds subscriber's loanedReadInstance.");
    }

    std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                               std::size_t eventCountLimit, const std::chrono::milliseconds& timeout) override;

    // The manager receives a shared pointer to this subscriber along with the callback. The state
    // check comes first to fail with the state text; requireManager covers a close that slips in
    // after it.
    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener callback) override
    {
        this->checkState();
        auto self = this->shared_from_this();
        return requireManager()->subscribe(filter, callback, self);
    }

    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener callback) override
    {
        this->checkState();
        auto self = this->shared_from_this();
        return requireManager()->subscribeAsync(filter, callback, self);
    }

    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Notifier callback) override
    {
        this->checkState();
        auto self = this->shared_from_this();
        return requireManager()->subscribeAsyncWithNotifier(filter, callback, self);
    }

    // Runs until the timeout is over, even when samples have arrived, and returns how many were
    // taken. The count limits each take, not the sum: with count 10, takes of 10 and 4 samples
    // return 14. The sum includes samples whatever the listeners do with them.
    std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) override
    {
        namespace fdds = detail::fdds;
        this->checkState();
        if (timeout.count() < 0) {
            throw MoxException("Negative timeout given to poll." + std::string(" Uri:") + this->uri);
        }
        // A zero timeout returns at once without a take, even if samples are waiting.
        if (timeout.count() == 0) return 0;
        auto current = currentReader();
        // The copies of reader and manager keep both alive for the whole poll, even if close drops
        // the subscriber's own references meanwhile.
        auto manager = requireManager();
        detail::ReadWait wait(*current, logger, this->uri.string(), "Delete read condition failed code:");
        // A plain now + timeout could overflow for a very large timeout and end up in the past,
        // which would end the poll at once; the saturating form stops at the latest time instead.
        const auto deadline =
            detail::saturatingDeadline<std::chrono::system_clock>(std::chrono::system_clock::now(), timeout);
        std::size_t total = 0;
        for (;;) {
            const auto now = std::chrono::system_clock::now();
            if (now >= deadline) return total;
            // A wait that ends without data goes back to the deadline test, which alone decides
            // when to stop.
            if (!wait.wait(deadline - now, this->uri.string())) continue;
            FastDDSDataSeq samples;
            SampleInfoSeq infos;
            const detail::ReturnCode_t code =
                current->take(samples, infos, detail::ddsLength(count), fdds::ANY_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                              fdds::ANY_INSTANCE_STATE);
            detail::LoanReturn loan(*current, samples, infos, logger, READ_LOAN_TEXT);
            // Another read may have taken the samples between the wake-up and this take, so no
            // data is not an error.
            if (code == detail::ReturnCode_t::RETCODE_NO_DATA) continue;
            throwIfFailed(code, "Reader take failed in poll.");
            // The listeners run on the polling thread while the loan is still out; it goes back at
            // the end of the pass, also when this call throws.
            manager->deliverToSyncListeners(samples, infos);
            total += static_cast<std::size_t>(samples.length());
        }
    }

    // Not virtual: used by the engine.
    eprosima::fastrtps::rtps::InstanceHandle_t lookupInstance(const T& instance)
    {
        // The handle is computed from the key fields of the given object, without asking the
        // reader. A handle therefore does not show that the instance was ever received.
        const ST& impl = obtainImpl<T, ST>(instance, logger);
        typename Base::PubSubType type;
        eprosima::fastrtps::rtps::InstanceHandle_t handle;
        if (!type.getKey(const_cast<void*>(static_cast<const void*>(detail::samplePointer(impl))), &handle, false)) {
            const std::string text = "Lookup instance key failed" + std::string(" code:") + "0";
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
        return handle;
    }

    // Both sequences must come from one take on this subscriber's reader. Sequences without a
    // loan, as after a take with no data, are left alone.
    void returnLoan(FastDDSDataSeq& samples, SampleInfoSeq& infos)
    {
        auto current = currentReader();
        if (!current || !detail::holdsLoan(samples)) return;
        const detail::ReturnCode_t code = current->return_loan(samples, infos);
        if (!detail::isOk(code)) {
            const std::string text = "Failed to return loan back to middle-layer." + std::string(" Uri:") + this->uri +
                                     " code:" + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
    }

    // The manager, or none after close.
    std::shared_ptr<Manager> manager() const { return std::atomic_load(&subscriptionManager); }

    // A taken sample may reach the application: it holds valid data, decoded
    // whole. Every read path asks, and asks once per sample taken.
    bool usable(const detail::fdds::SampleInfo& info, const DdsType& sample)
    {
        // The flag is tested first because a sample without valid data, such as the notice of a
        // disposed instance, has no content to check.
        return info.valid_data && decodedSamples_.check(&sample);
    }

    // Usable, and not past the latency or deadline of the QoS list.
    bool accepts(const detail::fdds::SampleInfo& info, const DdsType& sample)
    {
        // The order matters: with the QoS test first, a late sample would never be put to
        // decodedSamples_, against the rule that each taken sample is asked about.
        return usable(info, sample) && !this->isQosExceeded(info);
    }

private:
    friend class SubscriptionManager<T, ST>;
    static constexpr const char* READ_LOAN_TEXT = "Reader failed to return loaned data back to the middle-layer.";

    // Expects topic to be set and the topic lock to be held. With a profile library, subscriber
    // and reader take their QoS from named profiles; otherwise the defaults and the deadline are
    // used.
    void createReader()
    {
        namespace fdds = detail::fdds;
        fdds::DataReader* created = nullptr;
        std::string failure;
        if (this->hasProfileLibrary()) {
            const std::string profile = this->profileName(ProfileType::SUBSCRIBER);
            fdds::Subscriber* raw =
                this->participant->create_subscriber_with_profile(profile, nullptr, fdds::StatusMask::all());
            if (raw == nullptr) fail("Failed to create subscriber with profile:" + profile);
            // Held at once, so that the entity is released if creating the reader fails below.
            ddsSubscriber = this->holdSubscriber(raw);
            const std::string readerProfile = this->profileName(ProfileType::DATA_READER);
            created = ddsSubscriber->create_datareader_with_profile(topic.get(), readerProfile, nullptr,
                                                                    fdds::StatusMask::all());
            failure = "Failed to create reader with profile:" + readerProfile;
        } else {
            fdds::Subscriber* raw =
                this->participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT, nullptr, fdds::StatusMask::all());
            if (raw == nullptr) fail("Failed to create subscriber");
            ddsSubscriber = this->holdSubscriber(raw);
            created = ddsSubscriber->create_datareader(topic.get(), detail::readerQos(this->deadline), nullptr,
                                                       fdds::StatusMask::all());
            failure = "Failed to create reader";
        }
        if (created == nullptr) fail(failure);
        // The reader keeps what it depends on, and the listener that Fast DDS
        // may still be calling, until it is deleted.
        auto owner = ddsSubscriber;
        // The deleter captures these copies rather than this, since the last reference to the
        // reader can go while the subscriber is being destroyed. They are released after the
        // deletion, so reader, DDS subscriber and topic go in the order that DDS demands.
        auto keepTopic = topic;
        auto keepListener = listener_;
        auto log = logger;
        reader = std::shared_ptr<fdds::DataReader>(created, [owner, keepTopic, keepListener, log](fdds::DataReader* r) {
            // The lock is recursive, so a thread that already holds it can drop the last reference
            // without blocking itself.
            std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
            const detail::ReturnCode_t code = owner->delete_datareader(r);
            // Only logged: a shared_ptr deleter must not throw.
            if (!detail::isOk(code)) {
                LOG4CPLUS_ERROR(log, "Failed to delete a DDS data reader for dds subscriber" + std::string(" code:") +
                                         detail::codeText(code));
            }
        });
    }

    [[noreturn]] void fail(const std::string& text)
    {
        LOG4CPLUS_ERROR(logger, text);
        throw std::runtime_error(text);
    }

    // Callers deal with RETCODE_NO_DATA before they come here, because an empty reader is a normal
    // result for them and not a failure.
    void throwIfFailed(const detail::ReturnCode_t& code, const char* what)
    {
        if (detail::isOk(code)) return;
        const std::string text = what + std::string(" Uri:") + this->uri + " code:" + detail::codeText(code);
        LOG4CPLUS_ERROR(logger, "errMsg:" + text);
        throw std::runtime_error(text);
    }

    // Returns a counted copy, so the reader cannot be deleted under a running call when another
    // thread closes. The state check is tried first for its more exact text; the plain exception
    // follows if it does not throw.
    std::shared_ptr<detail::fdds::DataReader> currentReader()
    {
        auto current = std::atomic_load(&reader);
        // Closed between the state check and here.
        if (!current) this->checkState();
        if (!current) throw IllegalStateException("Entity closed" + std::string(" Uri: ") + this->uri);
        return current;
    }

    // Only for calls that cannot go on without a manager; manager() returns null after close
    // instead.
    std::shared_ptr<Manager> requireManager()
    {
        auto current = manager();
        if (!current) throw IllegalStateException("Entity closed" + std::string(" Uri: ") + this->uri);
        return current;
    }

    // Serves both loaned reads; a null instance means the next sample of whichever instance.
    // Returns null if there is no sample or if the one taken is turned down, and in the latter
    // case that sample is consumed.
    std::shared_ptr<LoanedDataEntity<T>> loan(const T* instance, const char* failureText)
    {
        namespace fdds = detail::fdds;
        this->checkState();
        auto current = currentReader();
        // Made before the take so that the sequences are lent straight into the object that must
        // return them. No LoanReturn is needed: on each early return or throw below, the entity's
        // destructor gives the loan back.
        auto entity = std::make_shared<DdsLoanedDataEntity>(this->shared_from_this(), current);
        detail::ReturnCode_t code;
        if (instance != nullptr) {
            const auto handle = lookupInstance(*instance);
            code = current->take_instance(entity->samples, entity->infos, 1, handle, fdds::ANY_SAMPLE_STATE,
                                          fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
        } else {
            code = current->take(entity->samples, entity->infos, 1, fdds::ANY_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                 fdds::ANY_INSTANCE_STATE);
        }
        if (code == detail::ReturnCode_t::RETCODE_NO_DATA) return nullptr;
        throwIfFailed(code, failureText);
        if (entity->samples.length() == 0 || !accepts(entity->infos[0], entity->samples[0])) return nullptr;
        // Replaces the placeholder only once the sample is accepted. The view points into the lent
        // memory and copies nothing.
        entity->view = ST(&entity->samples[0]);
        return entity;
    }

    void closeEntities()
    {
        // Set before anything is released, so that new calls fail in their state check instead of
        // finding missing parts.
        this->state = detail::CLOSED;
        // The manager's destruction detaches the listener and waits for a
        // running dispatch.
        auto oldManager = std::atomic_exchange(&subscriptionManager, std::shared_ptr<Manager>());
        oldManager.reset();
        // Follows the manager, which uses the reader. This drops only the subscriber's reference;
        // open loans and running reads hold their own, and the last one deletes the reader.
        std::atomic_store(&reader, std::shared_ptr<detail::fdds::DataReader>());
        topic.reset();
    }

    // readDataEvents variants
    std::size_t readDataEventsCache(const DataEventFilter<T>& filter,
                                    std::vector<std::shared_ptr<DataEvent<T>>>& events);
    std::size_t readDataEventsUntilEventCountLimit(const DataEventFilter<T>& filter,
                                                   std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                                   std::size_t limit);
    std::size_t readDataEventsUntilTimeout(const DataEventFilter<T>& filter,
                                           std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                           const std::chrono::milliseconds& timeout);
    std::size_t readDataEventsUntilEventCountLimitOrTimeout(const DataEventFilter<T>& filter,
                                                            std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                                            std::size_t limit,
                                                            const std::chrono::milliseconds& timeout);
    std::size_t takeEvents(detail::fdds::DataReader& reader, const DataEventFilter<T>& filter,
                           std::vector<std::shared_ptr<DataEvent<T>>>& events, std::size_t wanted,
                           const char* takeFailure, const char* loanFailure);

    // The order of these members counts: decodedSamples_ is built with the logger, and in reverse
    // destruction the manager and the reader go before the DDS subscriber and the topic.
    log4cplus::Logger logger;
    detail::DecodedSamples decodedSamples_;
    std::shared_ptr<detail::fdds::Topic> topic;
    std::shared_ptr<detail::fdds::Subscriber> ddsSubscriber;
    std::shared_ptr<detail::fdds::DataReader> reader;
    // Exists before the constructor body runs, so the reader's deleter and the manager get the
    // same object.
    std::shared_ptr<detail::GatedReaderListener> listener_ = std::make_shared<detail::GatedReaderListener>();
    // Like reader, it is replaced by close while other threads may be calling, so it is accessed
    // atomically after construction.
    std::shared_ptr<Manager> subscriptionManager;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn

#include "mox/ps/DdsDataEventReads.hpp"
