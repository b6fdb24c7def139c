/*
 * Keeps a reader without a listener and fetches data when readMostRecent is called, in the calling
 * thread. The constructor builds topic, subscriber and reader in that order under the topic lock
 * and marks the state INITIALIZED last. A read works on its own shared reference to the reader, so
 * close may run during the wait or the read itself: it swaps the member for null, and the DDS
 * reader is deleted when the last reference goes. The reader's deleter in turn holds the
 * subscriber and topic that the reader depends on.
 */
#pragma once
// The latest value of a topic on demand: a keep-last-one reader, read (not
// taken) after a wait that the caller chooses.

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fastdds/dds/core/LoanableSequence.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "mox/ps/detail/DecodedSamples.hpp"
#include "mox/ps/detail/Loans.hpp"
#include "mox/ps/internal/DdsBasePubSub.hpp"
#include "tarn/mox/ps/MrvSubscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class MrvDdsSubscriber : public MrvSubscriber<T>, public internal::DdsBasePubSub<T, ST> {
    using Base = internal::DdsBasePubSub<T, ST>;

public:
    using DdsType = typename ST::DdsType;

    MrvDdsSubscriber(const Uri& uri, const internal::QoSList& qos, const Mox::Properties& properties,
                     const std::shared_ptr<detail::fdds::DomainParticipant>& participant)
        : Base(uri, qos, properties, participant),
          logger(log4cplus::Logger::getInstance("qar.mox.dds.subscriber")),
          decodedSamples_(logger, uri.string())
    {
        std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
        topic = this->holdTopic(this->createTopic(), logger,
                                "Failed to delete topic for Mrv dds subscriber." + std::string(" Uri:") + uri);
        ddsSubscriber = this->createSubscriber();
        makeReader();
        decodedSamples_.watch(*reader);
        // Set last, so that a state of INITIALIZED implies that the reader exists and is being
        // watched.
        this->state = detail::INITIALIZED;
    }

    ~MrvDdsSubscriber() override
    {
        if (this->state.load() != detail::CLOSED) closeEntities();
        reader.reset();
        ddsSubscriber.reset();
        topic.reset();
    }

    void close() override
    {
        // A repeated close is no error: it logs and returns.
        if (this->state.load() == detail::CLOSED) {
            LOG4CPLUS_DEBUG(logger, "MrvSubscriber already closed");
            return;
        }
        closeEntities();
    }

    std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override
    {
        namespace fdds = detail::fdds;
        this->checkState();
        if (timeout.count() < 0) {
            throw MoxException("Negative timeout given to Mrv subscriber readMostRecent." + std::string(" Uri:") +
                               this->uri);
        }
        // The time-out is a delay before the read, not a limit.
        if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
        // The local reference keeps the reader alive until this call returns, even if close clears
        // the member meanwhile. It is declared before the loan, so the loan goes back first and
        // the reader is released after it.
        auto current = std::atomic_load(&reader);
        if (!current) {
            // Closed since the state check.
            this->checkState();
            // Covers the case that checkState returns, so that a null reader is not dereferenced
            // below.
            throw IllegalStateException("Entity closed" + std::string(" Uri: ") + this->uri);
        }
        FastDDSDataSeq samples;
        fdds::SampleInfoSeq infos;
        // Reading with any sample state returns values that were already read, so two calls with
        // no new data in between give the same result. Asking for alive instances leaves out those
        // that were disposed or have lost their writers.
        const detail::ReturnCode_t code = current->read(samples, infos, fdds::LENGTH_UNLIMITED, fdds::ANY_SAMPLE_STATE,
                                                        fdds::ANY_VIEW_STATE, fdds::ALIVE_INSTANCE_STATE);
        // Set up before the code is examined, so that the early return, the throw below and an
        // exception while the result is built all pass through it.
        detail::LoanReturn loan(*current, samples, infos, logger,
                                "Reader failed to return loaned data back to the middle-layer for Mrv dds subscriber");
        std::vector<std::shared_ptr<T>> result;
        // Nothing received yet is a normal outcome and gives an empty vector.
        if (code == detail::ReturnCode_t::RETCODE_NO_DATA) return result;
        if (!detail::isOk(code)) {
            const std::string text = "Read failed for Mrv dds subscriber." + std::string(" Uri:") + this->uri +
                                     " code:" + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
        // The latest sample stays in the reader; while it cannot be decoded,
        // every read leaves it out.
        for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
            if (!decodedSamples_.check(&samples[i])) continue;
            // samples[i] is valid until the loan goes back on return, so the result must not refer
            // to it.
            result.push_back(createDataEntityFrom<T, ST>(samples[i]));
        }
        return result;
    }

private:
    using FastDDSDataSeq = detail::fdds::LoanableSequence<DdsType>;

    void makeReader()
    {
        namespace fdds = detail::fdds;
        fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
        qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
        // The depth counts per instance. On a keyed topic with 3 live instances updated 5 times, a
        // read yields at most 3 samples, the newest of each; without a key it yields at most one.
        qos.history().depth = 1;
        qos.endpoint().history_memory_policy = eprosima::fastrtps::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
        fdds::DataReader* created =
            ddsSubscriber->create_datareader(topic.get(), qos, nullptr, fdds::StatusMask::all());
        if (created == nullptr) {
            const std::string text =
                "Failed to create data reader for Mrv dds subscriber." + std::string(" Uri:") + this->uri;
            LOG4CPLUS_ERROR(logger, text);
            throw std::runtime_error(text);
        }
        // Local copies let the deleter work without this object. It holds subscriber and topic
        // until the reader is deleted, because DDS refuses to delete a topic that a reader still
        // uses. It runs in whichever thread drops the last reference, which may be one in
        // readMostRecent, and so takes the topic lock itself.
        auto owner = ddsSubscriber;
        auto keepTopic = topic;
        auto log = logger;
        const std::string failure =
            "Failed to delete datareader for Mrv dds subscriber." + std::string(" Uri:") + this->uri;
        reader = std::shared_ptr<fdds::DataReader>(created, [owner, keepTopic, log, failure](fdds::DataReader* r) {
            std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
            const detail::ReturnCode_t code = owner->delete_datareader(r);
            if (!detail::isOk(code)) LOG4CPLUS_ERROR(log, failure + " code:" + detail::codeText(code));
        });
    }

    void closeEntities()
    {
        // The state changes before the reader is cleared, so a thread that finds the reader null
        // also finds the state CLOSED.
        this->state = detail::CLOSED;
        std::atomic_store(&reader, std::shared_ptr<detail::fdds::DataReader>());
        topic.reset();
    }

    log4cplus::Logger logger;
    // Must stay declared after logger: members are initialised in order of declaration, and its
    // initialiser uses the logger.
    detail::DecodedSamples decodedSamples_;
    std::shared_ptr<detail::fdds::Topic> topic;
    std::shared_ptr<detail::fdds::Subscriber> ddsSubscriber;
    // close and readMostRecent may meet here from different threads, hence the atomic load and
    // store; a plain access beside them would be a data race.
    std::shared_ptr<detail::fdds::DataReader> reader;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
