// PsStatusSv with full arrays over DDS, through the binding (entry points
// loaded by name, adapters, engine) against a raw Fast DDS writer and reader
// with the same type support and the same QoS, in the same run:
// - RoundTrip: a ping answered by an echo on a second topic;
// - Throughput: samples written back to back until the reader has them all.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/dds/PsStatusSvPubSubType.hpp"
#include "brelif/ddsimpl/PsStatusSv.hpp"
#include "brelif_samples.hpp"
#include "mox/ps/detail/DdsQos.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

namespace {

namespace fdds = eprosima::fastdds::dds;
using namespace std::chrono_literals;
using T = brelif::PsStatusSv;
using Sample = generated::dds_::brelif::PsStatusSv;

// Goes into every URI through uriOf. With the standard RTPS port mapping the domain's ports start
// at 7400 + 250 * 190 = 54900; a domain of 233 would already pass 65535.
constexpr int DOMAIN = 190;

tarn::mox::Uri uriOf(const std::string& topic)
{
    return tarn::mox::Uri("dds.ps://" + std::to_string(DOMAIN) + "/" + topic + "_" + std::to_string(::getpid()));
}

// Created at the first call and kept until the process ends, so the binding and the raw cases work
// with the same instance and its creation is not repeated for each repetition.
std::shared_ptr<tarn::mox::DdsMox> middleware()
{
    static auto mox = std::make_shared<tarn::mox::DdsMox>();
    return mox;
}

// Spins until the flag is set or a second passes (a lost sample must not hang the run).
bool await(std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > end) return false;
    }
    // Resets the flag for the next round trip. The caller sends its next ping only after this
    // returns, so the reset cannot wipe out the answer to that ping.
    flag.store(false, std::memory_order_relaxed);
    return true;
}

// Unlike await, this leaves the counter as it is and yields between looks, which gives the
// receiving threads a core. The ten seconds cover the whole count, not each sample.
bool awaitCount(std::atomic<long>& count, long wanted)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (count.load(std::memory_order_acquire) < wanted) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// ---------------------------------------------------------------- binding

void BindingRoundTrip(benchmark::State& state)
{
    auto mox = middleware();
    const auto ping = uriOf("binding_ping");
    const auto pong = uriOf("binding_pong");
    const tarn::mox::Mox::Properties props{{"dds.wait_for_ack.timeout_ms", "0"}};
    using Factory = tarn::mox::PsFactory<T>;
    auto pingPublisher = Factory::createPublisher(mox, ping, {}, props);
    auto pongPublisher = Factory::createPublisher(mox, pong, {}, props);
    auto pingSubscriber = Factory::createSubscriber(mox, ping);
    auto pongSubscriber = Factory::createSubscriber(mox, pong);
    // Declared before the subscriptions, as the publishers are: locals are destroyed in reverse
    // order, so `echo` and `back` go before what their callbacks refer to.
    std::atomic<bool> answered{false};
    auto echo =
        pingSubscriber->subscribeAsync({}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>& e) {
            // Answers on the second topic; published on the first, the answer would come back to
            // this callback and be echoed again.
            pongPublisher->publish(*e.getData(), 0ms);
        });
    auto back =
        pongSubscriber->subscribeAsync({}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) {
            // Pairs with the acquiring load in await, which runs on the benchmark's thread.
            answered.store(true, std::memory_order_release);
        });
    auto sample = pingPublisher->createDataEntity();
    samples::fill(*sample);
    for (auto _ : state) {
        // Only one ping is under way at a time, so the time of an iteration is that of one round
        // trip, not of a queue.
        pingPublisher->publish(*sample, 0ms);
        if (!await(answered)) state.SkipWithError("sample lost");
    }
}

void BindingThroughput(benchmark::State& state)
{
    auto mox = middleware();
    const auto uri = uriOf("binding_throughput");
    using Factory = tarn::mox::PsFactory<T>;
    auto publisher = Factory::createPublisher(mox, uri, {}, {{"dds.wait_for_ack.timeout_ms", "0"}});
    auto subscriber = Factory::createSubscriber(mox, uri);
    std::atomic<long> received{0};
    auto counting =
        subscriber->subscribeAsync({}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) {
            received.fetch_add(1, std::memory_order_release);
        });
    auto sample = publisher->createDataEntity();
    samples::fill(*sample);
    long sent = 0;
    for (auto _ : state) {
        publisher->publish(*sample, 0ms);
        ++sent;
    }
    // The wait comes after the timed loop: the reported rate is that of the publishing calls, and
    // the wait confirms that the samples arrived, for example 50000 received for 50000 sent.
    if (!awaitCount(received, sent)) state.SkipWithError("samples lost");
    state.SetItemsProcessed(sent);
}

// ---------------------------------------------------------------- raw Fast DDS

class RawListener : public fdds::DataReaderListener {
public:
    explicit RawListener(std::function<void(Sample&)> onSample) : onSample_(std::move(onSample)) {}
    void on_data_available(fdds::DataReader* reader) override
    {
        fdds::SampleInfo info;
        // One notification can stand for several samples, so the reader is emptied each time.
        // Taking a sample also removes it from the reader's history.
        while (reader->take_next_sample(&sample_, &info) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
            // A notice that an instance was disposed of or lost its writer arrives without data;
            // sample_ then holds nothing new.
            if (info.valid_data) onSample_(sample_);
        }
    }

private:
    std::function<void(Sample&)> onSample_;
    // Reused for every take, which spares allocations. The callback gets a reference to it and
    // must be finished with it on return, as the next take overwrites it.
    Sample sample_;
};

// A raw topic with one writer and one reader.
class RawEndpoints {
public:
    // The callback may run as soon as the reader exists, before the constructor returns, so
    // everything it captures has to be ready by then.
    RawEndpoints(const tarn::mox::Uri& uri, std::function<void(Sample&)> onSample) : listener_(std::move(onSample))
    {
        participant_ = middleware()->getDomainParticipant(uri, {});
        // TypeSupport takes ownership of the new object.
        fdds::TypeSupport type(new generated::dds_::brelif::PsStatusSvPubSubType());
        static_cast<generated::dds_::brelif::PsStatusSvPubSubType*>(type.get())->register_type_object_representation();
        // Must precede create_topic, which looks the type up by its registered name.
        type.register_type(participant_.get());
        topic_ = participant_->create_topic(uri.path(), type.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
        publisher_ = participant_->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
        subscriber_ = participant_->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
        writer_ = publisher_->create_datawriter(topic_, tarn::mox::ps::detail::writerQos(true, 0));
        reader_ = subscriber_->create_datareader(topic_, tarn::mox::ps::detail::readerQos(0), &listener_);
    }
    // Children go before their parents, since Fast DDS refuses to delete a publisher, subscriber
    // or topic still in use. The reader goes first, which ends the calls to the listener. The
    // participant came from the middleware and is only released.
    ~RawEndpoints()
    {
        subscriber_->delete_datareader(reader_);
        publisher_->delete_datawriter(writer_);
        participant_->delete_subscriber(subscriber_);
        participant_->delete_publisher(publisher_);
        participant_->delete_topic(topic_);
    }
    void write(Sample& sample) { writer_->write(&sample, eprosima::fastrtps::rtps::c_InstanceHandle_Unknown); }

private:
    RawListener listener_;
    std::shared_ptr<fdds::DomainParticipant> participant_;
    fdds::Topic* topic_ = nullptr;
    fdds::Publisher* publisher_ = nullptr;
    fdds::Subscriber* subscriber_ = nullptr;
    fdds::DataWriter* writer_ = nullptr;
    fdds::DataReader* reader_ = nullptr;
};

// Fills the sample through the adapter with the same function as the binding cases, so that both
// sides send equal contents.
Sample fullSample()
{
    generated::ddsimpl::brelif::PsStatusSv adapter;
    samples::fill(adapter);
    return adapter.getDdsSample();
}

void RawRoundTrip(benchmark::State& state)
{
    std::atomic<bool> answered{false};
    std::unique_ptr<RawEndpoints> pong;
    // Built before `ping`, whose callback writes through it, and destroyed after it, so the echo
    // has a writer for as long as it can be called.
    pong = std::make_unique<RawEndpoints>(uriOf("raw_pong"),
                                          [&](Sample&) { answered.store(true, std::memory_order_release); });
    RawEndpoints ping(uriOf("raw_ping"), [&](Sample& s) { pong->write(s); });
    Sample sample = fullSample();
    for (auto _ : state) {
        ping.write(sample);
        if (!await(answered)) state.SkipWithError("sample lost");
    }
}

void RawThroughput(benchmark::State& state)
{
    std::atomic<long> received{0};
    // The callback runs on a Fast DDS thread, hence the atomic counter, declared first so that it
    // outlives the endpoints.
    RawEndpoints endpoints(uriOf("raw_throughput"), [&](Sample&) { received.fetch_add(1, std::memory_order_release); });
    Sample sample = fullSample();
    long sent = 0;
    for (auto _ : state) {
        endpoints.write(sample);
        ++sent;
    }
    if (!awaitCount(received, sent)) state.SkipWithError("samples lost");
    state.SetItemsProcessed(sent);
}

// Fixed iteration counts: the writers keep every sample until it is
// acknowledged, so the cost of a write depends on how many came before; both
// sides must do the same amount of work. Repetitions, compared by median.
BENCHMARK(RawRoundTrip)->UseRealTime()->Iterations(20000)->Repetitions(5);
// Real time is used because much of a round trip happens on other threads, which the CPU time of
// the benchmark's thread would not show.
BENCHMARK(BindingRoundTrip)->UseRealTime()->Iterations(20000)->Repetitions(5);
BENCHMARK(RawThroughput)->UseRealTime()->Iterations(50000)->Repetitions(5);
BENCHMARK(BindingThroughput)->UseRealTime()->Iterations(50000)->Repetitions(5);

}  // namespace

// Supplies main; the BENCHMARK lines above have registered their cases during static
// initialisation, before it starts.
BENCHMARK_MAIN();
