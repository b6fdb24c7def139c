// PsStatusSv with full arrays over wql: the binding (entry points loaded by
// name, adapter, engine, middleware stand-in) against a raw ZeroMQ PUB/SUB pair
// carrying the same protobuf payload, in the same run. Each side has two
// middleware instances, as two processes would.
//
//   latency:    round trip; the far side echoes every sample back.
//   throughput: batches of 500 samples, each waited for before the next;
//               sockets without high-water marks on both sides.
//
// The middleware-only cases send the same frames through the middleware
// stand-in's dealer and read them in a bare event handler, without the engine:
// they show what the middleware's hand-offs between threads cost by themselves.
//
// The relayed raw cases send the middleware's three frames (topic, a header of
// the binding's size, payload) with raw ZeroMQ through the thread layout the
// middleware has (an in-process dealer, a forwarding thread, the subscription
// read on that thread) and nothing else: the least that wire format and that
// layout cost on this machine. Their threads sleep when idle ("spin" 0), as the
// binding's do with the default properties, or never sleep ("spin" 1), which
// the binding with spins comes close to: each binding case has its floor.
// "pub_us" is the time the sending thread spends per sample in the throughput
// cases.
//
// The binding cases run with the default spins of the poll threads and the
// waiting readers (argument "spin" -1; both off by default) and with both set
// to the argument in microseconds (250: spinning). "cpu_us" is the CPU time of the whole
// process (every thread: the middleware's, ZeroMQ's, the benchmark's) per round
// trip or per sample; BM_WqlBindingIdle gives the CPU time of the process, in
// ms per second, while two instances with a publisher and a subscriber each
// have had no traffic for a second.
//
// The round trips are measured on free cores ("busy" 0) and on a saturated
// machine ("busy" 1): busy threads, one more than the cores the process may run
// on and pinned as the process is, run through the timed loop, so that every
// thread of the measurement competes for a core. Their own CPU time is left
// out of "cpu_us". Pin the run to the cores to saturate, for example
// `taskset -c 6,7 build/bench/bench_wql_pubsub`.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <zmq.hpp>

#include "Brelif.pb.h"
#include "PsStatusSvBenchValues.hpp"
#include "brelif/wql/PsStatusSvImpl.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace {

using namespace std::chrono_literals;
using T = brelif::PsStatusSv;
using ST = brelif::wql::PsStatusSvImpl;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
using Message = generated::wql::brelif::PsStatusSv;

constexpr int BATCH = 500;

// CPU time of the whole process, every thread counted.
double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Busy threads, one more than the cores this process may run on, with the
// process's affinity: while they run no core is free. None when `on` is false.
class Saturation {
public:
    explicit Saturation(bool on)
    {
        if (!on) return;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int cores = ::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        for (int i = 0; i <= cores; ++i) {
            threads_.emplace_back([this] {
                started_.fetch_add(1);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
        while (started_.load() < static_cast<int>(threads_.size())) std::this_thread::yield();
    }
    ~Saturation()
    {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }
    Saturation(const Saturation&) = delete;
    Saturation& operator=(const Saturation&) = delete;

    // CPU time the busy threads have used so far.
    double cpuSeconds()
    {
        double total = 0;
        for (auto& thread : threads_) {
            clockid_t clock{};
            timespec used{};
            if (::pthread_getcpuclockid(thread.native_handle(), &clock) == 0 && ::clock_gettime(clock, &used) == 0) {
                total += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
            }
        }
        return total;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::vector<std::thread> threads_;
};

// Process CPU time per item over a benchmark's timed loop, without that of the
// busy threads of `load`.
class CpuMeter {
public:
    explicit CpuMeter(Saturation* load = nullptr) : load_(load), start_(measured()) {}
    void report(benchmark::State& state, double items) const
    {
        state.counters["cpu_us"] = items > 0 ? (measured() - start_) * 1e6 / items : 0.0;
    }

private:
    double measured() const { return processCpuSeconds() - (load_ != nullptr ? load_->cpuSeconds() : 0.0); }

    Saturation* const load_;
    const double start_;
};

// The spins of the benchmark's argument: -1 the defaults, else both set to it.
tarn::mox::Mox::Properties spinProperties(const benchmark::State& state)
{
    if (state.range(0) < 0) return {};
    const std::string micros = std::to_string(state.range(0));
    return {{"wql.poll.spinMicros", micros}, {"wql.ps.readSpinMicros", micros}};
}

// The round trip's argument "busy", at `index`: 1 saturates the cores while it runs.
bool saturated(const benchmark::State& state, int index)
{
    return state.range(index) != 0;
}

Message rawMessage()
{
    ST data;
    bench::fillBenchValues(data);
    std::string bytes;
    data.toByteArray(bytes);
    Message message;
    message.ParseFromString(bytes);
    return message;
}

template <typename F>
F* entryPoint(const char* kind)
{
    return reinterpret_cast<F*>(tarn::mox::findEntryPoint("wql", "brelif", kind, "brelif_PsStatusSv"));
}

std::unique_ptr<tarn::mox::ps::Publisher<T>> publisher(const Uri& uri, const std::shared_ptr<WqlMox>& mox)
{
    return std::unique_ptr<tarn::mox::ps::Publisher<T>>(
        entryPoint<tarn::mox::entry::wql::Publisher<T>>("Publisher")(uri, {}, {}, mox));
}

std::unique_ptr<tarn::mox::ps::Subscriber<T>> subscriber(const Uri& uri, const std::shared_ptr<WqlMox>& mox,
                                                         const tarn::mox::Mox::Properties& properties = {})
{
    return std::unique_ptr<tarn::mox::ps::Subscriber<T>>(
        entryPoint<tarn::mox::entry::wql::Subscriber<T>>("Subscriber")(uri, {}, properties, mox));
}

// Counts arrivals; the sender waits for a given count and is woken only then.
class Counter {
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++count_ == target_) changed_.notify_all();
    }
    bool waitFor(long count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        target_ = count;
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    long value()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
    long target_ = 0;
};

// Items per second count what arrived; "lost" what was sent and never came.
void reportDelivery(benchmark::State& state, long received)
{
    state.SetItemsProcessed(received);
    state.counters["lost"] = static_cast<double>(state.iterations() * BATCH - received);
}

// The throughput measurement: after the first arrival and a warm-up batch,
// batches of samples sent by `send`, each waited for before the next.
// "pub_us" is the sending thread's time per sample.
void streamBatches(benchmark::State& state, Counter& counter, const std::function<void()>& send)
{
    do {
        send();
    } while (!counter.waitFor(1, 20ms));
    // Counted before sending: samples of the batch that arrive meanwhile must
    // not raise the count awaited.
    const long warm = counter.value() + BATCH;
    for (int i = 0; i < BATCH; ++i) send();
    counter.waitFor(warm, 2000ms);
    std::this_thread::sleep_for(50ms);
    const long start = counter.value();
    long expected = start;
    std::chrono::steady_clock::duration sending{};
    CpuMeter cpu;
    for (auto _ : state) {
        const auto batchStart = std::chrono::steady_clock::now();
        for (int i = 0; i < BATCH; ++i) send();
        sending += std::chrono::steady_clock::now() - batchStart;
        expected += BATCH;
        counter.waitFor(expected, 2000ms);
        expected = counter.value();  // a lost sample is not waited for again
    }
    const long received = counter.value() - start;
    cpu.report(state, static_cast<double>(received));
    state.counters["pub_us"] =
        std::chrono::duration<double, std::micro>(sending).count() / static_cast<double>(state.iterations() * BATCH);
    reportDelivery(state, received);
}

// ---------------------------------------------------------------- binding

struct BindingPair {
    explicit BindingPair(const tarn::mox::Mox::Properties& properties = {})
        : properties(properties), near(std::make_shared<WqlMox>(properties)), far(std::make_shared<WqlMox>(properties))
    {
    }
    tarn::mox::Mox::Properties properties;
    std::shared_ptr<WqlMox> near;
    std::shared_ptr<WqlMox> far;
    Uri ping{"wql://127.0.0.1:" + std::to_string(wqltest::freePort()) + "/PsStatusSv"};
    Uri pong{"wql://127.0.0.1:" + std::to_string(wqltest::freePort()) + "/PsStatusSv"};
};

void BM_WqlBindingLatency(benchmark::State& state)
{
    BindingPair pair(spinProperties(state));
    auto farIn = subscriber(pair.ping, pair.far, pair.properties);
    auto farOut = publisher(pair.pong, pair.far);
    auto nearIn = subscriber(pair.pong, pair.near, pair.properties);
    auto nearOut = publisher(pair.ping, pair.near);
    // The far side echoes on the middleware's thread.
    auto echo = farIn->subscribeAsync({}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>& e) {
        farOut->publish(*e.getData(), 1000ms);
    });
    auto data = nearOut->createDataEntity();
    bench::fillBenchValues(*data);
    std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>> events;
    for (int joined = 0; joined == 0;) {  // slow joiners on both hops
        nearOut->publish(*data, 1000ms);
        joined = static_cast<int>(nearIn->readDataEvents({}, events, 1, 20ms));
    }
    std::this_thread::sleep_for(50ms);
    nearIn->read(0);
    Saturation load(saturated(state, 1));
    CpuMeter cpu(&load);
    for (auto _ : state) {
        nearOut->publish(*data, 1000ms);
        events.clear();
        if (nearIn->readDataEvents({}, events, 1, 1000ms) != 1) state.SkipWithError("echo lost");
    }
    cpu.report(state, static_cast<double>(state.iterations()));
}

void BM_WqlBindingThroughput(benchmark::State& state)
{
    BindingPair pair(spinProperties(state));
    auto in = subscriber(pair.ping, pair.far, pair.properties);
    auto out = publisher(pair.ping, pair.near);
    Counter counter;
    auto count = in->subscribeAsync(
        {}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) { counter.add(); });
    auto data = out->createDataEntity();
    bench::fillBenchValues(*data);
    streamBatches(state, counter, [&] { out->publish(*data, 1000ms); });
}

// Two instances, each with a publisher and a subscriber that have carried
// samples, then nothing for a second: what the idle middleware costs.
void BM_WqlBindingIdle(benchmark::State& state)
{
    BindingPair pair(spinProperties(state));
    auto in = subscriber(pair.ping, pair.far, pair.properties);
    auto out = publisher(pair.ping, pair.near);
    auto back = subscriber(pair.pong, pair.near, pair.properties);
    auto echo = publisher(pair.pong, pair.far);
    auto data = out->createDataEntity();
    bench::fillBenchValues(*data);
    std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>> events;
    for (int joined = 0; joined == 0;) {
        out->publish(*data, 1000ms);
        echo->publish(*data, 1000ms);
        joined = static_cast<int>(in->readDataEvents({}, events, 1, 20ms)) *
                 static_cast<int>(back->readDataEvents({}, events, 1, 20ms));
    }
    for (auto _ : state) {
        state.PauseTiming();
        in->read(0);
        back->read(0);
        std::this_thread::sleep_for(100ms);  // past every spin
        state.ResumeTiming();
        const double start = processCpuSeconds();
        std::this_thread::sleep_for(1s);
        state.counters["idle_cpu_ms_per_s"] = (processCpuSeconds() - start) * 1e3;
    }
}

// ---------------------------------------------------------------- middleware only

// The stand-in middleware's own hand-offs without the engine: a dealer whose
// messages the poll thread forwards, and a handler that reads each sample on
// the poll thread and queues it for a waiting reader. Shows how much of the
// binding's cost is the middleware.
class FrameQueue : public tarn::mox::EventsHandler {
public:
    explicit FrameQueue(std::function<void(Message&)> onSample = {}) : onSample_(std::move(onSample)) {}

    bool events(std::shared_ptr<zmq::socket_t>& socket, tarn::mox::WqlMoxEvent event) override
    {
        if (event == tarn::mox::REGISTERED || event == tarn::mox::UNREGISTERED) {
            std::lock_guard<std::mutex> lock(mutex_);
            registered_ = event == tarn::mox::REGISTERED;
            changed_.notify_all();
            return true;
        }
        if (event != tarn::mox::POLLER_READABLE) return true;
        zmq::message_t frame;
        if (!tarn::mox::util::readFrame(*socket, frame)) return true;
        if (frame.more()) (void)tarn::mox::util::readFrame(*socket, frame);
        if (frame.more()) (void)tarn::mox::util::readFrame(*socket, frame);
        Message message;
        message.ParseFromArray(frame.data(), static_cast<int>(frame.size()));
        if (onSample_) {
            onSample_(message);
            return true;
        }
        arrivals_.add();
        return true;
    }

    // Samples read, counted as the other cases count them: the waiting
    // reader is woken only when what it waits for has come.
    Counter& arrivals() { return arrivals_; }

    void waitRegistered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return registered_; });
    }

private:
    std::function<void(Message&)> onSample_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool registered_ = false;
    Counter arrivals_;
};

// The three frames of a sample as the middleware sends them: topic, a header
// of the size of the binding's, payload.
void sendFrames(zmq::socket_t& dealer, const std::string& topic, const Message& message)
{
    static const std::string header(24, 'h');
    std::string bytes;
    message.SerializeToString(&bytes);
    dealer.send(zmq::buffer(topic), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(header), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(bytes), zmq::send_flags::none);
}

void BM_WqlMiddlewareLatency(benchmark::State& state)
{
    BindingPair pair;
    const std::string topic = tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("/PsStatusSv"));
    auto farDealer = pair.far->createDealer();
    auto nearDealer = pair.near->createDealer();
    auto farOut = std::make_shared<FrameQueue>();
    auto nearOut = std::make_shared<FrameQueue>();
    auto nearIn = std::make_shared<FrameQueue>();
    auto farIn = std::make_shared<FrameQueue>([&](Message& m) { sendFrames(*farDealer, topic, m); });
    pair.far->registerPublisher("tcp://" + pair.pong.authority(), tarn::mox::util::getSocketIdentity(*farDealer),
                                farOut, {});
    pair.near->registerPublisher("tcp://" + pair.ping.authority(), tarn::mox::util::getSocketIdentity(*nearDealer),
                                 nearOut, {});
    farOut->waitRegistered();
    nearOut->waitRegistered();
    pair.far->registerSubscriber(pair.ping, topic, farIn);
    pair.near->registerSubscriber(pair.pong, topic, nearIn);
    const Message message = rawMessage();
    Counter& echoes = nearIn->arrivals();
    do {
        sendFrames(*nearDealer, topic, message);
    } while (!echoes.waitFor(1, 20ms));
    std::this_thread::sleep_for(50ms);
    long expected = echoes.value();
    for (auto _ : state) {
        sendFrames(*nearDealer, topic, message);
        if (!echoes.waitFor(++expected, 1000ms)) state.SkipWithError("echo lost");
    }
}

void BM_WqlMiddlewareThroughput(benchmark::State& state)
{
    BindingPair pair;
    const std::string topic = tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("/PsStatusSv"));
    auto dealer = pair.near->createDealer();
    auto out = std::make_shared<FrameQueue>();
    auto in = std::make_shared<FrameQueue>();
    pair.near->registerPublisher("tcp://" + pair.ping.authority(), tarn::mox::util::getSocketIdentity(*dealer), out,
                                 {});
    out->waitRegistered();
    pair.far->registerSubscriber(pair.ping, topic, in);
    const Message message = rawMessage();
    streamBatches(state, in->arrivals(), [&] { sendFrames(*dealer, topic, message); });
}

// ---------------------------------------------------------------- raw ZeroMQ

const std::string TOPIC = "PsStatusSv";

void sendRaw(zmq::socket_t& socket, const Message& message)
{
    std::string bytes;
    message.SerializeToString(&bytes);
    socket.send(zmq::buffer(TOPIC), zmq::send_flags::sndmore);
    socket.send(zmq::buffer(bytes), zmq::send_flags::none);
}

bool receiveRaw(zmq::socket_t& socket, Message& message)
{
    zmq::message_t topic;
    zmq::message_t payload;
    if (!socket.recv(topic) || !socket.recv(payload)) return false;
    return message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
}

struct RawPair {
    zmq::context_t nearContext;
    zmq::context_t farContext;
    std::string ping = "tcp://127.0.0.1:" + std::to_string(wqltest::freePort());
    std::string pong = "tcp://127.0.0.1:" + std::to_string(wqltest::freePort());
};

zmq::socket_t rawSub(zmq::context_t& context, const std::string& endpoint)
{
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::subscribe, TOPIC);
    socket.set(zmq::sockopt::rcvhwm, 0);  // as the middleware's sockets
    socket.set(zmq::sockopt::rcvtimeo, 20);
    socket.connect(endpoint);
    return socket;
}

zmq::socket_t rawPub(zmq::context_t& context, const std::string& endpoint)
{
    zmq::socket_t socket(context, zmq::socket_type::pub);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::sndhwm, 0);
    socket.bind(endpoint);
    return socket;
}

void BM_RawZmqLatency(benchmark::State& state)
{
    RawPair pair;
    std::atomic<bool> stop{false};
    zmq::socket_t nearOut = rawPub(pair.nearContext, pair.ping);
    zmq::socket_t nearIn = rawSub(pair.nearContext, pair.pong);
    std::thread far([&] {
        zmq::socket_t in = rawSub(pair.farContext, pair.ping);
        zmq::socket_t out = rawPub(pair.farContext, pair.pong);
        Message message;
        while (!stop) {
            if (receiveRaw(in, message)) sendRaw(out, message);
        }
    });
    const Message message = rawMessage();
    Message echoed;
    do {
        sendRaw(nearOut, message);
    } while (!receiveRaw(nearIn, echoed));
    std::this_thread::sleep_for(50ms);
    while (receiveRaw(nearIn, echoed)) {
    }
    nearIn.set(zmq::sockopt::rcvtimeo, 1000);
    {
        Saturation load(saturated(state, 0));
        CpuMeter cpu(&load);
        for (auto _ : state) {
            sendRaw(nearOut, message);
            if (!receiveRaw(nearIn, echoed)) state.SkipWithError("echo lost");
        }
        cpu.report(state, static_cast<double>(state.iterations()));
    }
    stop = true;
    far.join();
}

void BM_RawZmqThroughput(benchmark::State& state)
{
    RawPair pair;
    std::atomic<bool> stop{false};
    Counter counter;
    zmq::socket_t out = rawPub(pair.nearContext, pair.ping);
    std::thread far([&] {
        zmq::socket_t in = rawSub(pair.farContext, pair.ping);
        Message message;
        while (!stop) {
            if (receiveRaw(in, message)) counter.add();
        }
    });
    const Message message = rawMessage();
    streamBatches(state, counter, [&] { sendRaw(out, message); });
    stop = true;
    far.join();
}

// ---------------------------------------------------------------- raw ZeroMQ, relayed

// Raw ZeroMQ sockets with the middleware's thread layout and nothing else: the
// application sends through an in-process DEALER to a thread that forwards to
// the PUB socket, and that thread also reads the SUB socket and hands each
// sample on. No engine, no adapter: what the prescribed hand-offs cost by
// themselves on this machine. A spinning relay never sleeps: it polls the
// sockets' descriptors without waiting and yields its core between rounds, as
// the middleware's poll thread does while it spins; a sleeping one waits in
// poll(2), as the poll thread does with the default properties.
class Relay {
public:
    // `onSample` runs on the relay thread with each sample received on `subEndpoint`;
    // `dealer` (on that thread too) reaches this relay's PUB socket.
    using OnSample = std::function<void(zmq::message_t& payload, zmq::socket_t& dealer)>;

    Relay(zmq::context_t& context, bool spins, std::string pubEndpoint, std::string subEndpoint, OnSample onSample)
        : context_(context),
          spins_(spins),
          router_("inproc://relay-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
          thread_([this, pubEndpoint, subEndpoint, onSample] { run(pubEndpoint, subEndpoint, onSample); })
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return bound_; });
    }
    ~Relay()
    {
        stop_ = true;
        thread_.join();
    }

    // A DEALER for another thread, connected to this relay.
    zmq::socket_t dealer()
    {
        zmq::socket_t socket(context_, zmq::socket_type::dealer);
        socket.set(zmq::sockopt::linger, 0);
        socket.connect(router_);
        return socket;
    }

private:
    // A sleeping relay looks at `stop_` this often.
    static constexpr int SLEEP_MS = 20;

    void run(const std::string& pubEndpoint, const std::string& subEndpoint, const OnSample& onSample)
    {
        zmq::socket_t router(context_, zmq::socket_type::router);
        router.set(zmq::sockopt::linger, 0);
        router.bind(router_);
        zmq::socket_t pub = rawPub(context_, pubEndpoint);
        zmq::socket_t sub = rawSub(context_, subEndpoint);
        zmq::socket_t dealer = this->dealer();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bound_ = true;
        }
        ready_.notify_all();
        pollfd fds[2] = {{router.get(zmq::sockopt::fd), POLLIN, 0}, {sub.get(zmq::sockopt::fd), POLLIN, 0}};
        zmq::message_t frame;
        bool busy = true;
        while (!stop_) {
            if (spins_) {
                if (!busy) std::this_thread::yield();
                busy = ::poll(fds, 2, 0) > 0 || busy;
            } else {
                // The descriptors signal edges: a round that moved something
                // looks again before it sleeps.
                busy = busy || ::poll(fds, 2, SLEEP_MS) > 0;
            }
            if (!busy) continue;
            busy = false;
            while (router.recv(frame, zmq::recv_flags::dontwait)) {  // identity, then the sample
                busy = true;
                for (bool more = frame.more(); more;) {
                    (void)router.recv(frame, zmq::recv_flags::dontwait);
                    more = frame.more();
                    pub.send(frame, more ? zmq::send_flags::sndmore : zmq::send_flags::none);
                }
            }
            zmq::message_t payload;
            while (sub.recv(frame, zmq::recv_flags::dontwait)) {  // topic, header, payload
                busy = true;
                for (bool more = frame.more(); more; more = payload.more()) {
                    (void)sub.recv(payload, zmq::recv_flags::dontwait);
                }
                onSample(payload, dealer);
            }
        }
    }

    zmq::context_t& context_;
    const bool spins_;
    const std::string router_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The relayed cases' argument "spin": 1 the relays and the reader spin, 0 they sleep.
bool relaysSpin(const benchmark::State& state)
{
    return state.range(0) != 0;
}

// Echoes counted on a relay thread, awaited by the application: spinning on
// the count, yielding the core, or asleep until the count is reached.
class Echoes {
public:
    explicit Echoes(bool spins) : spins_(spins) {}

    void add()
    {
        if (spins_) {
            count_.fetch_add(1, std::memory_order_release);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        count_.fetch_add(1, std::memory_order_release);
        changed_.notify_all();
    }
    long count() const { return count_.load(std::memory_order_acquire); }

    bool await(long count, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (!spins_) {
            std::unique_lock<std::mutex> lock(mutex_);
            return changed_.wait_until(lock, deadline, [&] { return this->count() >= count; });
        }
        while (this->count() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    const bool spins_;
    std::atomic<long> count_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

void BM_RawZmqRelayedLatency(benchmark::State& state)
{
    RawPair pair;
    const bool spins = relaysSpin(state);
    Echoes echoes(spins);
    // The far relay decodes each sample and echoes it through its own dealer,
    // as a callback publishing on the middleware's thread does.
    Relay far(pair.farContext, spins, pair.pong, pair.ping, [](zmq::message_t& payload, zmq::socket_t& dealer) {
        Message message;
        message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
        sendFrames(dealer, TOPIC, message);
    });
    // The near relay decodes each echo and hands it to the waiting reader.
    Relay near(pair.nearContext, spins, pair.ping, pair.pong, [&](zmq::message_t& payload, zmq::socket_t&) {
        Message message;
        message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
        echoes.add();
    });
    zmq::socket_t out = near.dealer();
    const Message message = rawMessage();
    do {
        sendFrames(out, TOPIC, message);
    } while (!echoes.await(1, 20ms));
    std::this_thread::sleep_for(50ms);
    long expected = echoes.count();
    CpuMeter cpu;
    for (auto _ : state) {
        sendFrames(out, TOPIC, message);
        if (!echoes.await(++expected, 1000ms)) state.SkipWithError("echo lost");
    }
    cpu.report(state, static_cast<double>(state.iterations()));
}

void BM_RawZmqRelayedThroughput(benchmark::State& state)
{
    RawPair pair;
    const bool spins = relaysSpin(state);
    Counter counter;
    Relay far(pair.farContext, spins, pair.pong, pair.ping, [&](zmq::message_t& payload, zmq::socket_t&) {
        Message message;
        if (message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) counter.add();
    });
    Relay near(pair.nearContext, spins, pair.ping, pair.pong, [](zmq::message_t&, zmq::socket_t&) {});
    zmq::socket_t out = near.dealer();
    const Message message = rawMessage();
    streamBatches(state, counter, [&] { sendFrames(out, TOPIC, message); });
}

BENCHMARK(BM_RawZmqLatency)->ArgName("busy")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WqlBindingLatency)
    ->ArgNames({"spin", "busy"})
    ->Args({-1, 0})
    ->Args({250, 0})
    ->Args({-1, 1})
    ->Args({250, 1})
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_WqlMiddlewareLatency)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawZmqRelayedLatency)->ArgName("spin")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawZmqThroughput)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WqlBindingThroughput)->ArgName("spin")->Arg(-1)->Arg(250)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WqlMiddlewareThroughput)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawZmqRelayedThroughput)->ArgName("spin")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WqlBindingIdle)->ArgName("spin")->Arg(-1)->Arg(250)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
