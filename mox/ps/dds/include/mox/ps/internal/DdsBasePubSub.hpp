/*
 * Gives publishers and subscribers a common base that registers the DDS type, creates the entities
 * they need and judges whether a received sample is too old. The constructor only validates and
 * registers, leaving the state at NOT_INITIALIZED; derived classes then call createTopic and
 * holdTopic under the topic lock, and createPublisher or createSubscriber. The deleters of the
 * handles made here capture the participant where they need it, not the entity, so they may run
 * after it is gone. The free functions at the end turn application data into this engine's
 * adapters and make new ones.
 */
#pragma once
// What every DDS entity of the engine shares: URI check, type registration,
// state, topic find-or-create, DDS publisher and subscriber entities, the
// deadline and latency settings and the test that drops samples past them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fastdds/dds/core/status/StatusMask.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/publisher/qos/PublisherQos.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/SubscriberQos.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/dds/topic/qos/TopicQos.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "mox/ps/detail/AdapterOf.hpp"
#include "mox/ps/detail/DdsTime.hpp"
#include "mox/ps/detail/EntityState.hpp"
#include "mox/ps/detail/ReturnCode.hpp"
#include "mox/ps/detail/TopicLock.hpp"
#include "mox/ps/detail/TypeSupportOf.hpp"
#include "tarn/mox/DdsUriHelper.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/ProfileType.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/ps/qos/Deadline.hpp"
#include "tarn/mox/ps/qos/Latency.hpp"

namespace tarn {
namespace mox {
namespace ps {

// Declared ahead so that the base can befriend both and list instance publishers without their
// definitions.
template <class T, class ST>
class InstanceDdsPublisher;
template <class T, class ST>
class DdsPublisherDelegator;

namespace internal {

namespace fdds = eprosima::fastdds::dds;

using QoSList = std::vector<std::shared_ptr<qos::QoS>>;

constexpr const char* PROFILE_LIBRARY = "dds.qos.profile.library";

// The adapters of this engine: each wraps a DDS sample of its type.
template <class ST, class = void>
struct IsDdsAdapter : std::false_type {
};
// Chosen when ST names a DdsType; for other classes the substitution fails quietly and the false
// case above stands. The obtainImpl overloads below are enabled by it.
template <class ST>
struct IsDdsAdapter<ST, std::void_t<typename ST::DdsType>> : std::true_type {
};

// T is the type the application handles and ST the adapter that implements it around a DDS sample.
// The sample structure comes from ST, its type support from the binding's TypeSupportOf
// specialisation.
template <class T, class ST>
class DdsBasePubSub {
public:
    using DdsType = typename ST::DdsType;
    using PubSubType = typename detail::TypeSupportOf<DdsType>::type;

    // Throws MoxException for a URI of the wrong profile or a missing participant, and
    // std::runtime_error when registration fails. No topic, publisher or subscriber exists yet at
    // that point, so a throw leaves none behind.
    DdsBasePubSub(const Uri& uri, const QoSList& qos, const Mox::Properties& properties,
                  const std::shared_ptr<fdds::DomainParticipant>& participant)
        : logger(log4cplus::Logger::getInstance("qar.mox.dds.internal")),
          uri(uri),
          qos(qos),
          properties(properties),
          participant(participant)
    {
        // Owned by the TypeSupport from here on, also when a step below throws.
        auto* type = new PubSubType();
        // The raw pointer stays usable below, because typeSupport keeps the object alive.
        typeSupport = fdds::TypeSupport(type);
        DdsUriHelper::checkUri(uri, true);
        if (!DdsUriHelper::isPubSubUri(uri)) {
            const std::string text = "Uri " + uri + " is not DDS PubSub profile";
            LOG4CPLUS_ERROR(logger, text);
            throw MoxException(text);
        }
        // Must come before the registration, which needs the participant.
        if (!participant) throw MoxException("No DDS domain participant for Uri: " + uri);
        // The order matters: both values are 32-bit integers, so swapping them would compile and
        // exchange the two limits.
        std::tie(deadline, latency) = getDeadlineAndLatencyDuration(qos);
        // Fast DDS 2.9 has no hook that announces the type object on registration.
        type->register_type_object_representation();
        // The participant may already know this type name from another entity, whose type support
        // then does the decoding; DecodedSamples::watch allows for that.
        const detail::ReturnCode_t code = typeSupport.register_type(participant.get());
        if (!detail::isOk(code)) {
            const std::string text = "Failed to register a DDS type." + std::string(" Uri: ") + uri + "type name" +
                                     typeSupport.get_type_name() + " code:" + detail::codeText(code);
            LOG4CPLUS_ERROR(logger, "errMsg:" + text);
            throw std::runtime_error(text);
        }
        // The name under which createTopic looks for an existing topic before it makes one.
        topicName = DdsUriHelper::topic(uri, true);
    }

    DdsBasePubSub(const DdsBasePubSub&) = delete;
    DdsBasePubSub& operator=(const DdsBasePubSub&) = delete;
    virtual ~DdsBasePubSub() = default;

    virtual void checkState() const
    {
        // Loaded once, so that the decision and the text agree even if another thread changes the
        // state in between.
        const std::int32_t current = state.load();
        if (current == detail::INITIALIZED) return;
        // Every value other than INITIALIZED and NOT_INITIALIZED is reported as closed.
        const std::string text = (current == detail::NOT_INITIALIZED ? std::string("Entity is not INITIALIZED.")
                                                                     : std::string("Entity closed")) +
                                 " Uri: " + uri;
        LOG4CPLUS_ERROR(logger, text);
        throw IllegalStateException(text);
    }

    // Returns the deadline first, then the latency. A kind that is not in the list stays 0, which
    // switches its test off; if a kind occurs twice, the last one wins. A list with a latency of
    // 200 and a deadline of 1000 gives {1000, 200}.
    static std::pair<std::int32_t, std::int32_t> getDeadlineAndLatencyDuration(const QoSList& list)
    {
        std::int32_t deadline = 0;
        std::int32_t latency = 0;
        for (const auto& element : list) {
            // Null entries are tolerated and skipped.
            if (!element) continue;
            if (auto* l = dynamic_cast<const qos::Latency*>(element.get())) {
                // The 64-bit count is clamped, not cut: 3000000000 becomes 2147483647 instead of
                // wrapping to a negative number, which would switch the test off.
                latency = detail::clampMillis(l->getDuration().count());
            } else if (auto* d = dynamic_cast<const qos::Deadline*>(element.get())) {
                deadline = detail::clampMillis(d->getDuration().count());
            }
        }
        return {deadline, latency};
    }

    static eprosima::fastrtps::Duration_t ddsDurationFromMillis(std::int32_t ms)
    {
        return detail::durationFromMillis(ms);
    }

    // True when the sample is to be dropped: older than the latency allows
    // (whole milliseconds, strict), or at or past its deadline (nanoseconds).
    bool isQosExceeded(const fdds::SampleInfo& info) const
    {
        // Zero and negative limits both mean "no limit"; with neither set, the clock is not read.
        if (latency <= 0 && deadline <= 0) return false;
        const std::int64_t sourceSeconds = info.source_timestamp.seconds();
        const std::int64_t sourceNanos = info.source_timestamp.nanosec();
        // Source times count from the epoch, so the wall clock is needed here, not a steady one.
        // The result therefore depends on how well the sender's and receiver's clocks agree.
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t nowNanosTotal = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
        const std::int64_t nowSeconds = nowNanosTotal / 1000000000;
        const std::int64_t nowNanos = nowNanosTotal % 1000000000;
        if (latency > 0) {
            // Both times are cut to milliseconds before they are compared. With a latency of 100,
            // a sample stamped 5.0009 s is kept at 5.1001 s (5100 - 5000 = 100) and dropped from
            // 5.101 s on (101). A sample stamped ahead of the local clock has a negative age and
            // is kept.
            const std::int64_t nowMs = nowSeconds * 1000 + nowNanos / 1000000;
            const std::int64_t sourceMs = sourceSeconds * 1000 + sourceNanos / 1000000;
            if (nowMs - sourceMs > latency) return true;
        }
        if (deadline > 0) {
            // A deadline of 1500 ms on a sample stamped 10 s and 700000000 ns gives 11 s and
            // 1200000000 ns, which the carry below turns into 12 s and 200000000 ns. The sample is
            // dropped from exactly that instant on.
            std::int64_t expirySeconds = sourceSeconds + deadline / 1000;
            std::int64_t expiryNanos = sourceNanos + static_cast<std::int64_t>(deadline % 1000) * 1000000;
            // One carry is enough, since both parts are below one second.
            if (expiryNanos >= 1000000000) {
                expirySeconds += 1;
                expiryNanos -= 1000000000;
            }
            if (nowSeconds > expirySeconds || (nowSeconds == expirySeconds && nowNanos >= expiryNanos)) return true;
        }
        return false;
    }

protected:
    // Find-or-create of the topic; the caller holds topicLock() from here until
    // its reader or writer exists, so that the owner cannot delete a topic
    // that another entity has found but not yet used.
    std::pair<fdds::Topic*, bool> createTopic()
    {
        // An existing topic is used with the QoS it already has; the profile below applies only to
        // a topic created here. The flag in the result tells holdTopic who must delete it.
        if (fdds::TopicDescription* found = participant->lookup_topicdescription(topicName)) {
            auto* topic = dynamic_cast<fdds::Topic*>(found);
            // A content-filtered topic, for example, is also a topic description but cannot be
            // used as a plain topic.
            if (topic == nullptr) {
                const std::string text = "Topic name is taken by a description that is not a topic. Uri: " + uri;
                LOG4CPLUS_ERROR(logger, text);
                throw std::runtime_error(text);
            }
            return {topic, false};
        }
        fdds::Topic* topic = nullptr;
        std::string failure;
        if (hasProfileLibrary()) {
            const std::string profile = profileName(ProfileType::TOPIC);
            topic = participant->create_topic_with_profile(topicName, typeSupport.get_type_name(), profile, nullptr,
                                                           fdds::StatusMask::all());
            failure = "Failed to create topic with profile:" + profile + " Uri: " + uri;
        } else {
            topic = participant->create_topic(topicName, typeSupport.get_type_name(), fdds::TOPIC_QOS_DEFAULT, nullptr,
                                              fdds::StatusMask::all());
            failure = "Failed to create topic with Uri: " + uri;
        }
        if (topic == nullptr) {
            LOG4CPLUS_ERROR(logger, failure);
            throw std::runtime_error(failure);
        }
        return {topic, true};
    }

    // Holds a topic from createTopic: the owner deletes it (under the topic
    // lock; codes 0 and 4 are success), others never do.
    std::shared_ptr<fdds::Topic> holdTopic(std::pair<fdds::Topic*, bool> topic, log4cplus::Logger log,
                                           std::string failureText)
    {
        // A found topic gets a deleter that does nothing, so owners and users hold the same
        // pointer type, but this handle does not keep the topic alive.
        if (!topic.second) return std::shared_ptr<fdds::Topic>(topic.first, [](fdds::Topic*) {});
        auto owner = participant;
        return std::shared_ptr<fdds::Topic>(topic.first, [owner, log, failureText](fdds::Topic* t) {
            std::lock_guard<std::recursive_mutex> lock(detail::topicLock());
            const detail::ReturnCode_t code = owner->delete_topic(t);
            // DDS answers PRECONDITION_NOT_MET while readers or writers still use the topic. It
            // then stays in the participant, where a later createTopic finds it again.
            if (!detail::isOk(code) && code != detail::ReturnCode_t::RETCODE_PRECONDITION_NOT_MET) {
                LOG4CPLUS_ERROR(log, failureText + " code:" + detail::codeText(code));
            }
        });
    }

    // Returns a raw pointer that nothing deletes until the caller wraps it, as
    // detail::holdDdsPublisher does with its wait time and log texts. createSubscriber, by
    // contrast, returns an owning handle.
    fdds::Publisher* createPublisher()
    {
        fdds::Publisher* publisher = nullptr;
        std::string failure;
        if (hasProfileLibrary()) {
            const std::string profile = profileName(ProfileType::PUBLISHER);
            publisher = participant->create_publisher_with_profile(profile, nullptr, fdds::StatusMask::all());
            failure = "Failed to create publisher with profile:" + profile + " Uri: " + uri;
        } else {
            publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT, nullptr, fdds::StatusMask::all());
            failure = "Failed to create publisher for Uri: " + uri;
        }
        if (publisher == nullptr) {
            LOG4CPLUS_ERROR(logger, failure);
            throw std::runtime_error(failure);
        }
        return publisher;
    }

    std::shared_ptr<fdds::Subscriber> createSubscriber()
    {
        fdds::Subscriber* subscriber = nullptr;
        std::string failure;
        if (hasProfileLibrary()) {
            const std::string profile = profileName(ProfileType::SUBSCRIBER);
            subscriber = participant->create_subscriber_with_profile(profile, nullptr, fdds::StatusMask::all());
            failure = "Failed to create subscriber with profile:" + profile + " Uri: " + uri;
        } else {
            subscriber = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT, nullptr, fdds::StatusMask::all());
            failure = "Failed to create subscriber " + std::string(" Uri: ") + uri;
        }
        if (subscriber == nullptr) {
            LOG4CPLUS_ERROR(logger, failure);
            throw std::runtime_error(failure);
        }
        return holdSubscriber(subscriber);
    }

    // The DDS subscriber entity, deleted from the participant when released.
    std::shared_ptr<fdds::Subscriber> holdSubscriber(fdds::Subscriber* subscriber)
    {
        // Copied into locals so that the deleter captures them rather than this entity, and the
        // participant lives at least as long as the handle.
        auto owner = participant;
        auto log = logger;
        return std::shared_ptr<fdds::Subscriber>(subscriber, [owner, log](fdds::Subscriber* s) {
            // DDS refuses to delete a subscriber that still has readers, so they must be deleted
            // before the last handle goes.
            const detail::ReturnCode_t code = owner->delete_subscriber(s);
            if (!detail::isOk(code)) {
                LOG4CPLUS_ERROR(log, "Failed to delete a DDS subscriber for dds subscriber" + std::string(" code:") +
                                         detail::codeText(code));
            }
        });
    }

    bool hasProfileLibrary() const
    {
        // An empty value counts as not set, and the default QoS is used.
        auto found = properties.find(PROFILE_LIBRARY);
        return found != properties.end() && !found->second.empty();
    }

    std::string profileName(ProfileType type) const { return getProfileNameByProfileType(type, properties); }

    log4cplus::Logger logger;
    // Read by application and DDS listener threads alike.
    std::atomic<std::int32_t> state{detail::NOT_INITIALIZED};
    Uri uri;
    QoSList qos;
    // Both limits are in milliseconds; isQosExceeded ignores one that is zero or less.
    std::int32_t deadline = 0;
    std::int32_t latency = 0;
    Mox::Properties properties;
    std::shared_ptr<fdds::DomainParticipant> participant;
    // Raw pointers: this class does not delete the instance publishers or keep them alive.
    std::list<InstanceDdsPublisher<T, ST>*> instancePublishers;
    std::mutex instancePublisherLock;
    std::string topicName;
    fdds::TypeSupport typeSupport;

    friend class InstanceDdsPublisher<T, ST>;
    friend class DdsPublisherDelegator<T, ST>;
};

}  // namespace internal

// The data entity as this engine's adapter; an entity of another
// implementation (another flavour) is refused. Defined for DDS adapters only,
// beside the wql engine's obtainImpl for its own.
template <class T, class ST, std::enable_if_t<internal::IsDdsAdapter<ST>::value, int> = 0>
const ST& obtainImpl(const T& data, log4cplus::Logger& logger)
{
    return detail::adapterOf<ST>(data, logger,
                                 "Data type for instance or value is incorrect. Not a DDS supported type");
}

// ST cannot be deduced from the arguments, so callers must name both template arguments.
template <class T, class ST, std::enable_if_t<internal::IsDdsAdapter<ST>::value, int> = 0>
ST& obtainImpl(T& data, log4cplus::Logger& logger)
{
    // The cast to const picks the overload above instead of calling this one again. Removing const
    // from the result is allowed because the caller passed data as non-const.
    return const_cast<ST&>(obtainImpl<T, ST>(static_cast<const T&>(data), logger));
}

// A default-constructed adapter, handed out as the application's type so that callers need not
// know ST.
template <class T, class ST>
std::shared_ptr<T> createDataEntityInternal()
{
    return std::make_shared<ST>();
}

// An owning copy, valid after the sample goes back to the reader.
template <class T, class ST>
std::shared_ptr<T> createDataEntityFrom(const typename ST::DdsType& sample)
{
    // Default-constructed and then filled, unlike the ST(&sample) form in viewingEvent, which only
    // views the reader's sample.
    auto entity = std::make_shared<ST>();
    entity->assignFromDds(sample);
    return entity;
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
