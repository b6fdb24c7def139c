// The middleware's domain participants: participants of one domain on this
// host find each other however many others of the domain are alive, and share
// no memory with other processes.
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>

#include "mox/testing/TestDomain.hpp"
#include "tarn/mox/DdsMox.hpp"

namespace {

namespace fdds = eprosima::fastdds::dds;
using eprosima::fastrtps::rtps::GuidPrefix_t;
using eprosima::fastrtps::rtps::ParticipantDiscoveryInfo;
using namespace std::chrono_literals;

// The participants that one participant has discovered.
class Discovered : public fdds::DomainParticipantListener {
public:
    void on_participant_discovery(fdds::DomainParticipant*, ParticipantDiscoveryInfo&& info) override
    {
        if (info.status != ParticipantDiscoveryInfo::DISCOVERED_PARTICIPANT) return;
        std::lock_guard<std::mutex> lock(mutex_);
        prefixes_.insert(info.info.m_guid.guidPrefix);
        changed_.notify_all();
    }

    bool waitFor(const GuidPrefix_t& prefix, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return prefixes_.count(prefix) != 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<GuidPrefix_t> prefixes_;
};

std::shared_ptr<fdds::DomainParticipant> participantOf(tarn::mox::DdsMox& mox)
{
    return mox.getDomainParticipant(
        tarn::mox::Uri("dds.ps://" + std::to_string(tarn::mox::testing::testDomain()) + "/Discovery"), {});
}

// Fast DDS announces a participant to the ports of the first four of its
// domain unless told otherwise; the fifth and the sixth met no one but those.
TEST(DdsMoxParticipants, TheFifthAndSixthParticipantsOfADomainMeet)
{
    Discovered byFifth;  // outlives the participants it listens to
    std::vector<std::shared_ptr<tarn::mox::DdsMox>> earlier;
    for (int i = 0; i < 4; ++i) {
        earlier.push_back(std::make_shared<tarn::mox::DdsMox>());
        participantOf(*earlier.back());
    }
    tarn::mox::DdsMox fifthMox;
    auto fifth = participantOf(fifthMox);
    ASSERT_EQ(fifth->set_listener(&byFifth, fdds::StatusMask::none()),
              eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
    tarn::mox::DdsMox sixthMox;
    auto sixth = participantOf(sixthMox);

    EXPECT_TRUE(byFifth.waitFor(sixth->guid().guidPrefix, 10s)) << "the fifth participant never heard of the sixth";
    fifth->set_listener(nullptr);
}

// The discovery ports announced to stop at the last port number on the
// highest domain (Fast DDS ends the process when it computes a higher one).
TEST(DdsMoxParticipants, AParticipantOfTheHighestDomainIsMade)
{
    tarn::mox::DdsMox mox;
    EXPECT_NE(mox.getDomainParticipant(tarn::mox::Uri("dds.ps://232/Discovery"), {}), nullptr);
}

// A process killed while it held the lock of another process's shared-memory
// port left that process deaf to every peer on the host: the participants
// map no shared-memory segment of Fast DDS.
TEST(DdsMoxParticipants, MapNoSharedMemory)
{
    tarn::mox::DdsMox mox;
    ASSERT_NE(participantOf(mox), nullptr);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("/dev/shm/fastrtps"), std::string::npos) << line;
    }
}

}  // namespace
