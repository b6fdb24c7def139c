/*
 * Binds a writer to one instance at construction: the parent supplies topic, publisher and writer,
 * the sample given is registered, and the resulting handle goes into later writes and key lookups.
 * Both publish overloads end in one private write, which throws on a closed publisher, a negative
 * timeout or a DDS error code. A mutex is held through writing, entity creation and closing, so
 * close waits for a write in progress and the writer cannot vanish under it. Destruction closes
 * first, then leaves the parent's list.
 */
#pragma once
// Publishes one registered instance through its own DDS publisher entity and
// writer, on the topic of its parent publisher.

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
#include "tarn/mox/ps/InstancePublisher.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class DdsPublisher;

template <class T, class ST>
class InstanceDdsPublisher : public InstancePublisher<T> {
public:
    // The move empties the parameter parent, which hides the member of that name in this body.
    // createDdsEntities is a member function and so reaches the filled member. If it throws, the
    // destructor does not run, and the members already set are released in reverse order of
    // declaration.
    InstanceDdsPublisher(std::shared_ptr<DdsPublisher<T, ST>> parent, const T& instance, std::int64_t ackWaitMs)
        : logger(log4cplus::Logger::getInstance("qar.mox.dds.publisher")),
          parent(std::move(parent)),
          ackWaitMs(ackWaitMs)
    {
        createDdsEntities(instance);
    }

    ~InstanceDdsPublisher() override
    {
        close();
        {
            // The parent's list holds this object's address, so the entry must go before the
            // memory does. close has already released its own mutex here, so the two locks are not
            // nested.
            std::lock_guard<std::mutex> lock(parent->instancePublisherLock);
            parent->instancePublishers.remove(this);
        }
        writer.reset();
        ddsPublisher.reset();
        topic.reset();
    }

    std::shared_ptr<T> createDataEntity() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        throwIfClosed();
        auto entity = createDataEntityInternal<T, ST>();
        ST& impl = obtainImpl<T, ST>(*entity, logger);
        // The key is looked up by handle, so the caller gets an entity for this instance without
        // setting the key itself.
        const detail::ReturnCode_t code = writer->get_key_value(detail::samplePointer(impl), handle);
        if (!detail::isOk(code)) {
            const std::string text = "Getting instance key failed" + std::string(" code:") + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
        return entity;
    }

    std::shared_ptr<Mox> getMox() const override { return parent->getMox(); }

    void publish(const T& data, const std::chrono::milliseconds& timeout) override { write(data, timeout, nullptr); }

    void publish(double time, const T& data, const std::chrono::milliseconds& timeout) override
    {
        write(data, timeout, &time);
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        writer.reset();
        topic.reset();
        closed = true;
    }

private:
    void createDdsEntities(const T& instance)
    {
        // The instance is registered under the topic lock too.
        std::lock_guard<std::recursive_mutex> topics(detail::topicLock());
        parent->createWriter(true, ackWaitMs, detail::INSTANCE_TEXTS, topic, ddsPublisher, writer);
        const ST& impl = obtainImpl<T, ST>(instance, logger);
        // The sample serves to identify the instance by its key. The cast is needed because Fast
        // DDS takes a non-const pointer.
        handle = writer->register_instance(const_cast<void*>(static_cast<const void*>(detail::samplePointer(impl))));
        if (!handle.isDefined() && handle == eprosima::fastrtps::rtps::c_InstanceHandle_Unknown) {
            const std::string text = "Key instance not created";
            LOG4CPLUS_ERROR(logger, text);
            throw IllegalStateException(text);
        }
    }

    void throwIfClosed()
    {
        if (!closed) return;
        const std::string text = "InstancePublisher already closed";
        LOG4CPLUS_ERROR(logger, text);
        throw IllegalStateException(text);
    }

    // A null time means that the caller gave no source time: publish(data, timeout) reaches
    // writer->write, while publish(12.5, data, timeout) passes the address of 12.5 and reaches
    // write_w_timestamp.
    void write(const T& data, const std::chrono::milliseconds& timeout, const double* time)
    {
        std::lock_guard<std::mutex> lock(mutex);
        throwIfClosed();
        if (timeout.count() < 0) throw MoxException("Negative timeout given to publish instance");
        const ST& impl = obtainImpl<T, ST>(data, logger);
        void* sample = const_cast<void*>(static_cast<const void*>(detail::samplePointer(impl)));
        // The handle names the registered instance, so data must carry that instance's key.
        const detail::ReturnCode_t code =
            time == nullptr ? writer->write(sample, handle)
                            : writer->write_w_timestamp(sample, handle, detail::ddsTimeFromSeconds(*time));
        if (!detail::isOk(code)) {
            const std::string text = "Publish failed" + std::string(" code:") + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw IllegalStateException(text);
        }
    }

    log4cplus::Logger logger;
    std::shared_ptr<DdsPublisher<T, ST>> parent;
    std::shared_ptr<detail::fdds::Topic> topic;
    std::shared_ptr<detail::fdds::Publisher> ddsPublisher;
    std::shared_ptr<detail::fdds::DataWriter> writer;
    eprosima::fastrtps::rtps::InstanceHandle_t handle;
    bool closed = false;
    // Guards closed and writer. It is not recursive: throwIfClosed expects the caller to hold it
    // and must not lock it again.
    std::mutex mutex;
    std::int64_t ackWaitMs;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
