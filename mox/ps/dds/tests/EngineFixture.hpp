/*
 * Gives a test its own URI, log capture, mox and domain participant, and factories that build
 * publishers and subscribers on them, so that both ends share one participant and one topic. The
 * base fixture creates no entity itself, which leaves QoS, properties and creation order to the
 * test; the derived one makes a default pair before the test body runs. Samples are made by the
 * entity that will publish them and carry one value in two fields, which a receiver can check
 * against each other.
 */
#pragma once
// An in-process publisher and subscriber pair of brelvuskif::SiteData (13
// doubles) on a topic of its own, over real Fast DDS.

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mox/testing/BoundedWait.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/testing/TestDomain.hpp"
#include "brelvuskif/ddsimpl/SiteData.hpp"
#include "brelvuskif/ps/TypeSupports.hpp"
#include "mox/ps/DdsPublisherDelegator.hpp"
#include "mox/ps/DdsSubscriberDelegator.hpp"
#include "mox/ps/MrvDdsSubscriber.hpp"
#include "tarn/mox/DdsMox.hpp"

namespace enginetest {

using T = brelvuskif::SiteData;
using ST = generated::ddsimpl::brelvuskif::SiteData;
using Publisher = tarn::mox::ps::DdsPublisher<T, ST>;
using Subscriber = tarn::mox::ps::DdsSubscriber<T, ST>;
using Mrv = tarn::mox::ps::MrvDdsSubscriber<T, ST>;
using QoSList = std::vector<std::shared_ptr<tarn::mox::ps::qos::QoS>>;
using Properties = tarn::mox::Mox::Properties;
using namespace std::chrono_literals;

// Topics keep the tests of one process apart.
const int DOMAIN = tarn::mox::testing::testDomain();

// Joins suite, test name and process id, so two runs at the same time on one domain do not meet:
// test A.B in process 4321 gets "A_B_4321". Calls within one test give the same name.
inline std::string uniqueTopic()
{
    // Null outside a running test, hence the fallback name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "topic";
    // Parameterized tests have '/' in their names, which would add a path separator to the URI.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name + "_" + std::to_string(::getpid());
}

using tarn::mox::testing::eventually;

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : mox_(std::make_shared<tarn::mox::DdsMox>()),
          uri_("dds.ps://" + std::to_string(DOMAIN) + "/" + uniqueTopic()),
          participant_(mox_->getDomainParticipant(uri_, {}))
    {
    }

    // Properties given by a caller replace the default as a whole, so the acknowledgement time-out
    // has to be repeated there.
    std::shared_ptr<Publisher> makePublisher(const QoSList& qos = {},
                                             Properties properties = {{"dds.wait_for_ack.timeout_ms", "0"}})
    {
        return std::make_shared<Publisher>(uri_, qos, properties, participant_, mox_);
    }

    std::shared_ptr<Subscriber> makeSubscriber(const QoSList& qos = {}, const Properties& properties = {})
    {
        return std::make_shared<Subscriber>(uri_, qos, properties, participant_);
    }

    static std::shared_ptr<T> sample(tarn::mox::ps::DataEntityFactory<T>& factory, double value)
    {
        auto s = factory.createDataEntity();
        s->setAir_temperature(value);
        s->setSeeing(value * 2);
        return s;
    }

    // The members are initialised in this order: the participant needs the mox and the URI, and
    // the capture is there before them all and is destroyed last.
    pstest::Log4cplusCapture log_{"qar.mox.dds"};
    std::shared_ptr<tarn::mox::DdsMox> mox_;
    tarn::mox::Uri uri_;
    std::shared_ptr<eprosima::fastdds::dds::DomainParticipant> participant_;
};

// A subscriber, then a publisher, on the fixture's topic.
class PublisherSubscriberTest : public EngineTest {
protected:
    void SetUp() override
    {
        subscriber_ = makeSubscriber();
        publisher_ = makePublisher();
    }

    void publish(double value) { publisher_->publish(*sample(*publisher_, value), 0ms); }

    std::shared_ptr<Subscriber> subscriber_;
    std::shared_ptr<Publisher> publisher_;
};

}  // namespace enginetest
