/*
 * Gives the engine tests two ends of a connection, the data to send over it and a way to begin
 * once messages get through. The make functions take the WqlMox from the caller, so publisher and
 * subscriber can share one middleware instance. A test makes both ends, calls waitJoined with a
 * lambda that publishes a probe, then sends sample(n) and compares valueOf of what arrives with n.
 * waitJoined has to come before the samples under test, because a ZeroMQ publisher drops messages
 * for a subscription it has not yet seen.
 */
#pragma once
// PsStatusSv over the wql engine on loopback: entry points found by name as
// the middleware finds them, full samples, and a wait for the slow joiner.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "brelif/wql/PsStatusSvImpl.hpp"
#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace wqltest {

using namespace std::chrono_literals;
using T = brelif::PsStatusSv;
using ST = brelif::wql::PsStatusSvImpl;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
using tarn::mox::entry::QoSList;
using Properties = tarn::mox::Mox::Properties;
using Events = std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>>;

// What the wql engine and middleware log, TRACE left out.
class WqlLogCapture : public pstest::Log4cplusCapture {
public:
    WqlLogCapture() : pstest::Log4cplusCapture("qar.mox.wql", log4cplus::DEBUG_LOG_LEVEL) {}
};

// F must be the signature that belongs to `kind`: the cast checks nothing, so a wrong pair still
// compiles.
template <typename F>
F* entryPoint(const char* kind)
{
    return reinterpret_cast<F*>(tarn::mox::findEntryPoint("wql", "brelif", kind, "brelif_PsStatusSv"));
}

// The middleware comes second here so that properties and QoS can be left out; the entry point
// wants QoS before properties. The unique_ptr takes ownership of the raw pointer.
inline std::unique_ptr<tarn::mox::ps::Publisher<T>> makePublisher(const Uri& uri, const std::shared_ptr<WqlMox>& mox,
                                                                  const Properties& properties = {},
                                                                  const QoSList& qos = {})
{
    auto fn = entryPoint<tarn::mox::entry::wql::Publisher<T>>("Publisher");
    return std::unique_ptr<tarn::mox::ps::Publisher<T>>(fn(uri, qos, properties, mox));
}

inline std::unique_ptr<tarn::mox::ps::Subscriber<T>> makeSubscriber(const Uri& uri, const std::shared_ptr<WqlMox>& mox,
                                                                    const Properties& properties = {},
                                                                    const QoSList& qos = {})
{
    auto fn = entryPoint<tarn::mox::entry::wql::Subscriber<T>>("Subscriber");
    return std::unique_ptr<tarn::mox::ps::Subscriber<T>>(fn(uri, qos, properties, mox));
}

inline std::unique_ptr<tarn::mox::ps::MrvSubscriber<T>> makeMrvSubscriber(const Uri& uri,
                                                                          const std::shared_ptr<WqlMox>& mox,
                                                                          const Properties& properties = {})
{
    auto fn = entryPoint<tarn::mox::entry::wql::MrvSubscriber<T>>("MrvSubscriber");
    return std::unique_ptr<tarn::mox::ps::MrvSubscriber<T>>(fn(uri, {}, properties, mox));
}

// A complete PsStatusSv (6-element arrays) whose values all derive from `n`.
inline void fill(T& data, int n)
{
    // Written through the returned pointer, so `data` must already hold a common part.
    auto common = data.getCommon();
    common->setTimestamp(n + 0.5);
    common->setQuality(true);
    common->setDisplay_value("sample " + std::to_string(n));
    // With n = 3, doubles(0.1) gives 3.1, 4.1 and so on up to 8.1. The fraction tells the five
    // arrays apart.
    auto doubles = [n](double offset) {
        return tarn::mox::make_shared_vector<const double>(
            {n + offset, n + offset + 1, n + offset + 2, n + offset + 3, n + offset + 4, n + offset + 5});
    };
    data.setPact_length(doubles(0.1));
    data.setPact_motor_encoder(doubles(0.2));
    data.setPact_ext_encoder(doubles(0.3));
    data.setPact_screw_encoder(doubles(0.4));
    data.setPact_setpoint(doubles(0.5));
    data.setPact_status(tarn::mox::make_shared_vector<const int>({n, n, n, n, n, -n}));
    data.setPact_health(tarn::mox::make_shared_vector<const unsigned int>({1u, 2u, 3u, 4u, 5u, 6u}));
    data.setLinear_encoders_initialized(n % 2 == 0);
    // valueOf reads this field back, so n survives the round trip from 0 to 65535.
    data.setPact_safety_status(static_cast<unsigned short>(n));
    data.setPact_safety_health(7);
}

inline int valueOf(const T& data)
{
    return data.getPact_safety_status();
}

inline std::shared_ptr<T> sample(int n)
{
    auto data = std::make_shared<ST>();
    fill(*data, n);
    return data;
}

// Publishes `probe` until the subscriber sees one (the subscription may take a
// moment to reach the publisher), then empties the subscriber.
template <typename Publish>
void waitJoined(tarn::mox::ps::Subscriber<T>& subscriber, Publish publishProbe)
{
    // 250 attempts of 20 ms bound the waiting in reads to about five seconds.
    for (int attempt = 0; attempt < 250; ++attempt) {
        publishProbe();
        Events events;
        if (subscriber.readDataEvents({}, events, 1, 20ms) > 0) {
            // Probes of earlier attempts may still be on the way; the pause lets them arrive so
            // that the read takes them too.
            std::this_thread::sleep_for(30ms);
            subscriber.read(0);
            return;
        }
    }
    // Returns from this helper only: the calling test runs on, already marked as failed.
    FAIL() << "subscriber never joined";
}

}  // namespace wqltest
