// The C++ side of the Python interoperability tests: publishes or receives
// PsStatusSv samples numbered 0..count-1 (in pact_length[0] and the common
// timestamp) on a URI, with the hand-shake the Python peer uses:
//
//   publish <uri> <count>: publishes warm-up samples (number -1) until a line
//     arrives on standard input (30 s at most), then the numbered ones, and
//     exits.
//   receive <uri> <count>: prints "ready" once a warm-up sample arrived (30 s
//     at most), then prints "received <n>" for every numbered one in arrival
//     order; exits 0 when all arrived in order within 10 s, 1 otherwise.

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsStatusSv.hpp"
#include "mox/utility/shared_vector.hpp"
#include "tarn/mox/QarFactory.hpp"

namespace {

using brelif::PsStatusSv;
using namespace std::chrono_literals;

// As the Python side bounds the hand-shake and then the numbered samples.
constexpr auto MATCH_LIMIT = 30s;
constexpr auto EXCHANGE_LIMIT = 10s;

tarn::mox::Mox::Properties properties()
{
    return {{"wql.ps.slowJoinerDelayMs", "0"}};
}

// wql samples travel only with every scalar member set.
void complete(PsStatusSv& sample)
{
    sample.getCommon()->setQuality(true);
    sample.getCommon()->setDisplay_value("peer");
    sample.setLinear_encoders_initialized(true);
    sample.setPact_safety_status(1);
    sample.setPact_safety_health(2);
}

void number(PsStatusSv& sample, int n)
{
    sample.setPact_length(tarn::mox::make_shared_vector<const double>({double(n), 1, 2, 3, 4, 5}));
    sample.getCommon()->setTimestamp(n);
}

int publish(const tarn::mox::Uri& uri, int count)
{
    tarn::mox::QarFactory factory;
    auto publisher = factory.getPublisher<PsStatusSv>(uri, {}, properties());
    auto sample = publisher->createDataEntity();
    complete(*sample);
    auto go = std::make_shared<std::atomic<bool>>(false);
    std::thread([go] {
        std::string line;
        std::getline(std::cin, line);
        *go = true;
    }).detach();
    number(*sample, -1);
    const auto deadline = std::chrono::steady_clock::now() + MATCH_LIMIT;
    while (!*go && std::chrono::steady_clock::now() < deadline) {
        publisher->publish(*sample, 1000ms);
        std::this_thread::sleep_for(20ms);
    }
    for (int n = 0; n < count; ++n) {
        number(*sample, n);
        publisher->publish(*sample, 1000ms);
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(200ms);  // the last samples leave before the publisher closes
    publisher->close();
    return 0;
}

int receive(const tarn::mox::Uri& uri, int count)
{
    tarn::mox::QarFactory factory;
    auto subscriber = factory.getSubscriber<PsStatusSv>(uri, {}, properties());
    std::vector<int> received;
    bool ready = false;
    auto deadline = std::chrono::steady_clock::now() + MATCH_LIMIT;
    while (int(received.size()) < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<PsStatusSv>>> events;
        subscriber->readDataEvents({}, events, 0, 100ms);
        for (const auto& event : events) {
            const int n = int(event->getData()->getPact_length()[0]);
            if (n < 0) {
                if (!ready) {
                    std::cout << "ready" << std::endl;
                    deadline = std::chrono::steady_clock::now() + EXCHANGE_LIMIT;
                }
                ready = true;
                continue;
            }
            received.push_back(n);
            std::cout << "received " << n << std::endl;
        }
    }
    subscriber->close();
    for (int n = 0; n < count; ++n) {
        if (n >= int(received.size()) || received[n] != n) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " publish|receive <uri> <count>" << std::endl;
        return 2;
    }
    const std::string role = argv[1];
    const tarn::mox::Uri uri(argv[2]);
    const int count = std::stoi(argv[3]);
    try {
        return role == "publish" ? publish(uri, count) : receive(uri, count);
    } catch (const std::exception& e) {
        std::cerr << "peer failed: " << e.what() << std::endl;
        return 3;
    }
}
