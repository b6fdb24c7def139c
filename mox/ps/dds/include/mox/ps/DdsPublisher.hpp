/*
 * Turns one topic URI into a topic handle, a DDS publisher entity and a data writer, and sends
 * samples through that writer. The constructor creates all three and then sets the state; each
 * publish checks that state, obtains the DDS form of the data and writes it with or without a
 * source time. Closing marks the state first, closes the registered instance publishers, then lets
 * go of the writer and the topic. The DDS publisher entity stays until destruction. Publish and
 * close may run on different threads, so they exchange the writer through atomic shared-pointer
 * calls.
 */
#pragma once
// The DDS publisher engine: one topic handle, one DDS publisher entity and one
// data writer per object.

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fastdds/dds/publisher/DataWriter.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "mox/ps/detail/DdsTime.hpp"
#include "mox/ps/detail/DdsWriters.hpp"
#include "mox/ps/detail/SampleAccess.hpp"
#include "mox/ps/internal/DdsBasePubSub.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/util/Properties.hpp"

namespace tarn {
namespace mox {
namespace ps {

// DdsPublisherDelegator reads the same key with the same default, so instance writers get the same
// wait as the main one: 5000 ms when the property is not set.
constexpr const char* WAIT_FOR_ACK_PROPERTY = "dds.wait_for_ack.timeout_ms";
constexpr std::int64_t WAIT_FOR_ACK_DEFAULT_MS = 5000;

template <class T, class ST>
class DdsPublisher : public internal::DdsBasePubSub<T, ST>, public Publisher<T> {
    using Base = internal::DdsBasePubSub<T, ST>;

public:
    DdsPublisher(const Uri& uri, const internal::QoSList& qos, const Mox::Properties& properties,
                 const std::shared_ptr<detail::fdds::DomainParticipant>& participant, const std::shared_ptr<Mox>& mox)
        : Base(uri, qos, properties, participant),
          logger(log4cplus::Logger::getInstance("qar.mox.dds.publisher")),
          ackWaitMs(util::getLongProperty(properties, WAIT_FOR_ACK_PROPERTY, WAIT_FOR_ACK_DEFAULT_MS)),
          mox(mox)
    {
        // If this throws, the destructor does not run; the members already set are released in
        // reverse order of declaration: writer, DDS publisher, topic.
        createDdsEntities();
        this->state = detail::INITIALIZED;
        LOG4CPLUS_TRACE(logger, "Publisher for " + uri + " created");
    }

    ~DdsPublisher() override
    {
        // After an explicit close only the DDS publisher entity is still held here, and the other
        // resets find empty pointers.
        if (this->state.load() != detail::CLOSED) closeEntities();
        // The DDS publisher entity goes last; it waits for acknowledgments.
        writer.reset();
        ddsPublisher.reset();
        topic.reset();
    }

    std::shared_ptr<Mox> getMox() const override { return mox; }

    // Instance publishers are made by the delegator.
    std::unique_ptr<InstancePublisher<T>> createInstancePublisher(const T&) override
    {
        throw IllegalStateException("Not implemented");
    }

    void publish(const T& data, const std::chrono::milliseconds& timeout) override { write(data, timeout, nullptr); }

    // The time is in seconds and goes on as a pointer, so that 0.0 is still a real source time;
    // only a null pointer selects the plain write.
    void publish(double time, const T& data, const std::chrono::milliseconds& timeout) override
    {
        write(data, timeout, &time);
    }

    std::shared_ptr<T> createDataEntity() override
    {
        this->checkState();
        return createDataEntityInternal<T, ST>();
    }

    void close() override
    {
        if (this->state.load() == detail::CLOSED) return;
        closeEntities();
    }

private:
    friend class InstanceDdsPublisher<T, ST>;

    // Instance publishers call createWriter with their own holders and texts, which is why the
    // three holders are parameters and not the members.
    void createDdsEntities() { createWriter(false, ackWaitMs, detail::PUBLISHER_TEXTS, topic, ddsPublisher, writer); }

    // The topic, the DDS publisher entity and the writer of this publisher or
    // of one of its instance publishers (whose writers keep the default
    // history depth), made under the topic lock.
    void createWriter(bool forInstance, std::int64_t ackWait, const detail::WriterTexts& texts,
                      std::shared_ptr<detail::fdds::Topic>& heldTopic,
                      std::shared_ptr<detail::fdds::Publisher>& heldPublisher,
                      std::shared_ptr<detail::fdds::DataWriter>& heldWriter)
    {
        namespace fdds = detail::fdds;
        // Held from topic creation to the finished writer, so that topic work elsewhere under this
        // lock cannot come between the steps.
        std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
        heldTopic = this->holdTopic(this->createTopic(), logger, "Failed to delete topic for dds publisher");
        heldPublisher = detail::holdDdsPublisher(this->createPublisher(), this->participant, ackWait, logger, texts);
        fdds::DataWriter* created = nullptr;
        std::string failure;
        if (this->hasProfileLibrary()) {
            // With a profile library the named profile supplies the writer's QoS; forInstance and
            // the deadline play no part.
            const std::string profile = this->profileName(ProfileType::DATA_WRITER);
            created = heldPublisher->create_datawriter_with_profile(heldTopic.get(), profile, nullptr,
                                                                    fdds::StatusMask::all());
            failure = "Failed to create writer with profile:" + profile;
        } else {
            created = heldPublisher->create_datawriter(heldTopic.get(), detail::writerQos(!forInstance, this->deadline),
                                                       nullptr, fdds::StatusMask::all());
            failure = "Failed to create writer";
        }
        if (created == nullptr) {
            LOG4CPLUS_ERROR(logger, failure);
            throw std::runtime_error(failure);
        }
        heldWriter = detail::holdWriter(created, heldPublisher, heldTopic, ackWait, logger, texts);
    }

    void write(const T& data, const std::chrono::milliseconds& timeout, const double* time)
    {
        this->checkState();
        if (timeout.count() < 0)
            throw MoxException("Negative timeout given to publish" + std::string(" Uri:") + this->uri);
        const ST& impl = obtainImpl<T, ST>(data, logger);
        // Fast DDS takes a non-const pointer, hence the cast. The pointer leads into impl, so data
        // must stay alive and unchanged until the write returns.
        void* sample = const_cast<void*>(static_cast<const void*>(detail::samplePointer(impl)));
        // A copy: a concurrent close releases the member, not this write's writer.
        auto current = std::atomic_load(&writer);
        if (!current) {
            // Closed since the state check.
            this->checkState();
            // Reached only if the state check lets the call through although the writer is gone;
            // without it the next line would use a null pointer.
            throw IllegalStateException("Entity closed" + std::string(" Uri: ") + this->uri);
        }
        // The unknown handle leaves it to Fast DDS to work out the instance from the key in the
        // sample.
        const detail::ReturnCode_t code =
            time == nullptr ? current->write(sample, eprosima::fastrtps::rtps::c_InstanceHandle_Unknown)
                            : current->write_w_timestamp(sample, eprosima::fastrtps::rtps::c_InstanceHandle_Unknown,
                                                         detail::ddsTimeFromSeconds(*time));
        if (!detail::isOk(code)) {
            const std::string text = "Writer failed to write for dds publisher" + std::string(" Uri:") + this->uri +
                                     " code:" + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
    }

    // Defined below the include of InstanceDdsPublisher.hpp because it calls close on those
    // objects.
    void closeEntities();

    log4cplus::Logger logger;
    std::int64_t ackWaitMs;
    // Keep the order topic, publisher, writer: destruction in reverse releases each entity before
    // the ones it was made from.
    std::shared_ptr<detail::fdds::Topic> topic;
    std::shared_ptr<detail::fdds::Publisher> ddsPublisher;
    // Once construction is done, write and closeEntities touch this only through std::atomic_load
    // and std::atomic_store. The destructor may use a plain reset, as no call may be running by
    // then.
    std::shared_ptr<detail::fdds::DataWriter> writer;
    std::shared_ptr<Mox> mox;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn

#include "mox/ps/InstanceDdsPublisher.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
void DdsPublisher<T, ST>::closeEntities()
{
    // Closed first, so that a publish racing with close fails with the state text.
    this->state = detail::CLOSED;
    {
        // The list holds raw pointers owned by the callers of createInstancePublisher; the lock
        // keeps it from growing during the walk.
        std::lock_guard<std::mutex> lock(this->instancePublisherLock);
        for (auto* instance : this->instancePublishers) instance->close();
    }
    std::atomic_store(&writer, std::shared_ptr<detail::fdds::DataWriter>());
    topic.reset();
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
