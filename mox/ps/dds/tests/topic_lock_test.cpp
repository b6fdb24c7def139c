// The topic lock around Fast DDS's deletions of topics, readers and writers.
#include <functional>
#include <mutex>

#include "EngineFixture.hpp"
#include "mox/ps/detail/TopicLock.hpp"
#include "mox/testing/BoundedWait.hpp"

namespace enginetest {
namespace {

using tarn::mox::ps::detail::topicLock;
using tarn::mox::testing::BlockingCall;

// The first entity of a topic, reduced to what makes it the topic's owner.
class TopicOwner : public tarn::mox::ps::internal::DdsBasePubSub<T, ST> {
public:
    using DdsBasePubSub::DdsBasePubSub;

    std::shared_ptr<eprosima::fastdds::dds::Topic> own()
    {
        std::lock_guard<std::recursive_mutex> topics(topicLock());
        const auto created = createTopic();
        EXPECT_TRUE(created.second) << "the topic was there before";
        return holdTopic(created, logger, "Failed to delete topic");
    }

    const std::string& name() const { return topicName; }
};

class TopicLockTest : public EngineTest {};

// Fast DDS 2.9 lets a topic be deleted while a reader or writer of it is still
// being stopped on another thread, and the process dies ("pure virtual method
// called"); the engine deletes all three under its topic lock. The test holds
// that lock as such another thread would: each deletion must wait for it.
// Without the lock the crash needs an unlucky interleaving; this check does not.
TEST_F(TopicLockTest, DeletionsOfReadersWritersAndTopicsWaitForIt)
{
    auto owner = makePublisher();  // the others find its topic
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>()> make;
    };
    const Case cases[] = {
        {"a subscriber's reader", [&] { return std::shared_ptr<void>(makeSubscriber()); }},
        {"a most-recent-value subscriber's reader",
         [&] { return std::shared_ptr<void>(std::make_shared<Mrv>(uri_, QoSList{}, Properties{}, participant_)); }},
        {"a publisher's writer", [&] { return std::shared_ptr<void>(makePublisher()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto entity = c.make();
        std::unique_lock<std::recursive_mutex> held(topicLock());
        BlockingCall<void> release([&] { entity.reset(); });
        EXPECT_TRUE(release.stillWaitingAfter(100ms)) << c.what << " was deleted while the topic lock was held";
        held.unlock();
        release.get(5s, std::string(c.what) + " was still not deleted 5 s after the topic lock was free");
    }

    const tarn::mox::Uri ownUri(uri_.string() + "_owned");
    TopicOwner first(ownUri, {}, {}, participant_);
    auto topic = first.own();
    std::unique_lock<std::recursive_mutex> held(topicLock());
    BlockingCall<void> release([&] { topic.reset(); });
    EXPECT_TRUE(release.stillWaitingAfter(100ms)) << "the owner deleted its topic while the topic lock was held";
    EXPECT_NE(participant_->lookup_topicdescription(first.name()), nullptr);
    held.unlock();
    release.get(5s, "the owner's topic was still not deleted 5 s after the topic lock was free");
    EXPECT_EQ(participant_->lookup_topicdescription(first.name()), nullptr);
}

}  // namespace
}  // namespace enginetest
