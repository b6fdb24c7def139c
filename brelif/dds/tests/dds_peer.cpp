// The other process of the two-process test: publishes PsStatusSv samples on
// the URI of its argument, through the binding loaded by name, until stopped.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif_samples.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int)
{
    stop = 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brelif_dds_peer <dds uri>\n";
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    auto mox = std::make_shared<tarn::mox::DdsMox>();
    const tarn::mox::Uri uri(argv[1]);
    auto publisher =
        tarn::mox::PsFactory<brelif::PsStatusSv>::createPublisher(mox, uri, {}, {{"dds.wait_for_ack.timeout_ms", "0"}});
    // Until the test has what it wants: a new sample every 20 ms, for 20 s at most.
    for (int i = 1; i <= 1000 && !stop; ++i) {
        auto sample = publisher->createDataEntity();
        samples::fill(*sample);
        publisher->publish(*sample, std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    publisher->close();
    return 0;
}
