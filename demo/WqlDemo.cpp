/*
 * Sends a status sample from one middleware instance to another over ZeroMQ and prints what was
 * sent and what arrived. Both go through print, so the two blocks have the same layout and can be
 * compared by eye; the code does not compare them. After filling the sample it alternates
 * publishing and reading until an event comes in or the attempts run out. An arrived event means
 * success, a standard exception means failure.
 */
#include "WqlDemo.hpp"

#include <chrono>
#include <exception>
#include <iomanip>
#include <iostream>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsStatusSv.hpp"
#include "tarn/mox/WqlPsFactory.hpp"

namespace demo {

namespace {

using namespace std::chrono_literals;
using Factory = tarn::mox::WqlPsFactory<brelif::PsStatusSv>;

// Shows part of the sample only: the encoder, set point and health values are sent but not
// printed, so a difference in them would go unnoticed here.
void print(const brelif::PsStatusSv& s)
{
    const auto common = s.getCommon();
    std::cout << "  common: timestamp " << common->getTimestamp() << ", quality " << common->getQuality() << ", \""
              << common->getDisplay_value() << "\"\n  pact_length:";
    for (double v : s.getPact_length()) std::cout << " " << v;
    std::cout << "\n  pact_status:";
    for (int v : s.getPact_status()) std::cout << " " << v;
    std::cout << "\n  linear_encoders_initialized " << s.getLinear_encoders_initialized() << ", pact_safety_status "
              << s.getPact_safety_status() << "\n";
}

}  // namespace

bool runWqlDemo()
{
    // Twelve significant digits show the timestamp 1700000000.25 in full; the default of six would
    // print 1.7e+09. The setting stays on std::cout after the function returns.
    std::cout << std::defaultfloat << std::setprecision(12) << "== wql: PsStatusSv over ZeroMQ ==\n";
    try {
        const tarn::mox::Uri uri("wql://127.0.0.1:5600/PsStatusSv");
        auto receiving = std::make_shared<tarn::mox::WqlMox>();
        auto sending = std::make_shared<tarn::mox::WqlMox>();
        auto subscriber = Factory::createSubscriber(receiving, uri);
        auto publisher = Factory::createPublisher(sending, uri);

        auto sample = publisher->createDataEntity();
        // Nothing is set back on the sample afterwards: the code counts on this pointer leading to
        // the sample's own common part.
        auto common = sample->getCommon();
        common->setTimestamp(1700000000.25);
        common->setQuality(true);
        common->setDisplay_value("hexapod in position");
        sample->setPact_length(
            tarn::mox::make_shared_vector<const double>({412.5, 413.0, 412.75, 412.5, 413.25, 412.0}));
        // The braced list needs a single pointer type, so a setter with another parameter type
        // cannot join this loop.
        for (auto setter : {&brelif::PsStatusSv::setPact_motor_encoder, &brelif::PsStatusSv::setPact_ext_encoder,
                            &brelif::PsStatusSv::setPact_screw_encoder, &brelif::PsStatusSv::setPact_setpoint}) {
            (sample.get()->*setter)(tarn::mox::make_shared_vector<const double>({0, 0, 0, 0, 0, 0}));
        }
        sample->setPact_status(tarn::mox::make_shared_vector<const int>({2, 2, 2, 2, 2, 2}));
        sample->setPact_health(tarn::mox::make_shared_vector<const unsigned int>({0, 0, 0, 0, 0, 0}));
        sample->setLinear_encoders_initialized(true);
        sample->setPact_safety_status(1);
        sample->setPact_safety_health(0);
        std::cout << "Published on " << uri << ":\n";
        print(*sample);

        // The subscription takes a moment to reach the publisher: publish until it has.
        std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<brelif::PsStatusSv>>> events;
        // Ends at the first read that yields an event, or after 100 rounds. Each round sends the
        // same sample, so it does not matter which of them arrives.
        for (int attempt = 0; attempt < 100 && events.empty(); ++attempt) {
            publisher->publish(*sample, 1000ms);
            subscriber->readDataEvents({}, events, 1, 50ms);
        }
        if (events.empty()) {
            std::cout << "Nothing arrived over wql\n";
            return false;
        }
        // The check above guarantees an element, which front() needs.
        std::cout << "Received (source time " << events.front()->getSourceTimestamp() << "):\n";
        print(*events.front()->getData());
        publisher->close();
        subscriber->close();
        return true;
    } catch (const std::exception& e) {
        std::cout << "wql demo failed: " << e.what() << "\n";
        return false;
    }
}

}  // namespace demo
