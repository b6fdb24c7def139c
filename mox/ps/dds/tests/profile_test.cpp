// Entities made from the XML profiles that "dds.qos.profile.library" names.
#include <thread>

#include "EngineFixture.hpp"

namespace enginetest {
namespace {

class ProfileTest : public EngineTest {
protected:
    // The profiles put publishers and subscribers in the partition "mox".
    const Properties profiled_{{"dds.qos.profile.library", MOX_TEST_PROFILES}, {"dds.wait_for_ack.timeout_ms", "0"}};
};

TEST_F(ProfileTest, ProfiledEntitiesMeetOnlyEachOther)
{
    mox_->getDomainParticipant(uri_, profiled_);  // loads the file
    auto plain = makeSubscriber();
    auto fromProfile = makeSubscriber({}, profiled_);
    auto publisher = makePublisher({}, profiled_);
    publisher->publish(*sample(*publisher, 4), 0ms);
    std::vector<std::shared_ptr<T>> got;
    ASSERT_TRUE(eventually([&] { return !(got = fromProfile->read(0)).empty(); }));
    EXPECT_EQ(got[0]->getAir_temperature(), 4);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(plain->read(0).empty());
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

}  // namespace
}  // namespace enginetest
