// The C++ side of bench/python_pubsub_bench.py: the same publish-and-receive
// round trip of PsStatusSv with full arrays, through the middleware's factory
// as the Python modules do it, so that the two differ only by the language.
//
//   bench_pubsub_roundtrip <uri> <iterations>   prints the mean round trip in µs
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "PsStatusSvBenchValues.hpp"
#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsStatusSv.hpp"
#include "mox/utility/shared_vector.hpp"
#include "tarn/mox/QarFactory.hpp"

namespace {

using namespace std::chrono_literals;
using T = brelif::PsStatusSv;

// Publishes sample n and waits until it is read back; false when it never came.
bool roundTrip(tarn::mox::ps::Publisher<T>& publisher, tarn::mox::ps::Subscriber<T>& subscriber, T& sample, int n)
{
    sample.setPact_length(tarn::mox::make_shared_vector<const double>({double(n), 1, 2, 3, 4, 5}));
    publisher.publish(sample, 1000ms);
    std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>> events;
    while (events.empty()) {
        if (subscriber.readDataEvents({}, events, 1, 1000ms) == 0) return false;
    }
    return events.front()->getData()->getPact_length()[0] == n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <uri> <iterations>" << std::endl;
        return 2;
    }
    const tarn::mox::Uri uri(argv[1]);
    const int iterations = std::stoi(argv[2]);
    tarn::mox::QarFactory factory;
    auto subscriber = factory.getSubscriber<T>(uri, {}, {});
    auto publisher = factory.getPublisher<T>(uri, {}, {});
    auto sample = publisher->createDataEntity();
    bench::fillBenchValues(*sample);
    // Until the two have met, and a little more.
    int n = 0;
    for (int met = 0; met < 200;) met += roundTrip(*publisher, *subscriber, *sample, n++) ? 1 : 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        if (!roundTrip(*publisher, *subscriber, *sample, n++)) {
            std::cerr << "a sample was lost" << std::endl;
            return 1;
        }
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << elapsed.count() / iterations << std::endl;
    publisher->close();
    subscriber->close();
    return 0;
}
