/*
 * Sends two kinds of samples from one DDS participant to another in the same process and prints
 * what arrives. For each type, roundTrip() subscribes first, then repeats the first sample until
 * the listener has seen it, then sends the rest. The listener hands samples to an Arrivals object,
 * which prints and counts them under its mutex while the publishing thread waits on the condition
 * variable. runDdsDemo() succeeds when both round trips reach their expected count in time.
 */
#include "DdsDemo.hpp"

#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/brelif.hpp"
#include "brelvuskif/MoxTypeTraits.hpp"
#include "brelvuskif/brelvuskif.hpp"
#include "mox/utility/shared_vector.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

namespace demo {

namespace {

using namespace std::chrono_literals;
using tarn::mox::PsFactory;
using tarn::mox::Uri;

template <class V>
std::string list(const V& values)
{
    // A stream of its own keeps the numbers free of any format flags set on std::cout.
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << "]";
    return out.str();
}

void print(const brelif::PsStatusSv& s)
{
    std::cout << "  PsStatusSv: " << s.getCommon()->getDisplay_value() << " (t=" << std::fixed << std::setprecision(1)
              << s.getCommon()->getTimestamp() << std::defaultfloat << std::setprecision(6) << ")\n"
              << "    pact_length   " << list(s.getPact_length()) << "\n"
              << "    pact_status   " << list(s.getPact_status()) << "\n"
              << "    pact_health   " << list(s.getPact_health()) << "\n"
              << "    linear_encoders_initialized " << std::boolalpha << s.getLinear_encoders_initialized()
              << ", pact_safety_status " << s.getPact_safety_status() << "\n";
}

void print(const brelvuskif::TrackSv& s)
{
    std::cout << std::fixed << std::setprecision(3) << "  TrackSv: state " << s.getState() << ", target alt/az "
              << s.getTarget_alt() << "/" << s.getTarget_az() << ", current alt/az " << s.getCurrent_alt() << "/"
              << s.getCurrent_az() << std::defaultfloat << "\n";
}

// Waits for `wanted` arrivals, printing each on the listener's thread.
class Arrivals {
public:
    template <class T>
    void add(const T& sample)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Printing under the lock keeps the lines of concurrent calls apart, and a sample counts
        // only once its output is done.
        print(sample);
        ++count_;
        cv_.notify_all();
    }

    bool waitFor(int wanted, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before the first wait, so arrivals that came earlier are not
        // missed, and spurious wakeups do no harm.
        return cv_.wait_for(lock, timeout, [&] { return count_ >= wanted; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Publishes `samples` on one participant and prints what a subscriber of
// another participant receives.
template <class T, class Fill>
bool roundTrip(const char* topic, int samples, Fill fill)
{
    const Uri uri(std::string("dds.ps://42/") + topic);
    auto receiving = std::make_shared<tarn::mox::DdsMox>();
    auto sending = std::make_shared<tarn::mox::DdsMox>();
    // The listener captures this by reference. Being declared before the subscriber and the
    // subscription, it is destroyed after them.
    Arrivals arrivals;
    auto subscriber = PsFactory<T>::createSubscriber(receiving, uri);
    auto subscription = subscriber->subscribeAsync(
        {}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>& e) { arrivals.add(*e.getData()); });
    auto publisher = PsFactory<T>::createPublisher(sending, uri);
    std::cout << "Publishing " << samples << " samples on " << uri << "\n";
    // The subscriber of the other participant is matched after discovery: keep
    // offering the first sample until it arrives.
    auto sample = publisher->createDataEntity();
    fill(*sample, 0);
    bool first = false;
    // Gives up after 100 tries of up to 100 ms each, so about 10 seconds without a match.
    for (int attempt = 0; attempt < 100 && !first; ++attempt) {
        publisher->publish(*sample, 0ms);
        first = arrivals.waitFor(1, 100ms);
    }
    for (int i = 1; i < samples; ++i) {
        fill(*sample, i);
        publisher->publish(*sample, 0ms);
    }
    // If the first sample never arrived, the short circuit skips the further wait of 10 seconds.
    const bool ok = first && arrivals.waitFor(samples, 10s);
    subscription->close();
    publisher->close();
    return ok;
}

}  // namespace

bool runDdsDemo()
{
    using tarn::mox::make_shared_vector;
    std::cout << "== DDS: samples end to end ==\n";
    // The last argument fills a sample in place and is called with i = 0 and 1, so values derived
    // from i tell the samples apart in the output.
    const bool status = roundTrip<brelif::PsStatusSv>("demo_PsStatusSv", 2, [](brelif::PsStatusSv& s, int i) {
        s.getCommon()->setTimestamp(1700000000.0 + i);
        s.getCommon()->setQuality(true);
        s.getCommon()->setDisplay_value("hexapod status #" + std::to_string(i));
        // Naming a const element type yields the read-only vector directly, without a call to
        // freeze().
        s.setPact_length(make_shared_vector<const double>({100.0 + i, 100.5, 101.0, 101.5, 102.0, 102.5}));
        s.setPact_status(make_shared_vector<const int>({0, 0, 1, 0, 0, i}));
        s.setPact_health(make_shared_vector<const unsigned int>({1, 1, 1, 1, 1, 1}));
        s.setLinear_encoders_initialized(true);
        s.setPact_safety_status(static_cast<unsigned short>(i));
    });
    const bool track = roundTrip<brelvuskif::TrackSv>("demo_TrackSv", 2, [](brelvuskif::TrackSv& s, int i) {
        s.setState(i == 0 ? "SLEWING" : "TRACKING");
        s.setTarget_alt(45.0);
        s.setTarget_az(180.0);
        s.setCurrent_alt(44.0 + i);
        s.setCurrent_az(179.5 + 0.5 * i);
    });
    // Both results are computed beforehand, so a failed first round trip does not keep the second
    // from running.
    return status && track;
}

}  // namespace demo
