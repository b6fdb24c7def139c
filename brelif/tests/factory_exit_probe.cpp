// A program that leaves its middleware instances to the factory, as most do:
// it makes a publisher and a subscriber of each flavour, lets them go and
// returns from main. By the time the process ends, the instances must have
// ended too, their threads with them; a DDS participant left receiving on its
// own threads while the libraries' statics are destroyed may crash the exit.
//
// The check runs last at exit (its handler is registered before anything
// else) and ends the process with 1 if more threads are left than ran before
// the middleware was first used: this one and log4cplus's own pool.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include <log4cplus/logger.h>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsStatusSv.hpp"
#include "mox/testing/TestDomain.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/QarFactory.hpp"

namespace {

long threadCount()
{
    long threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

long threadsBefore = 0;

void noThreadIsLeft()
{
    const long left = threadCount();
    if (left != threadsBefore) {
        std::fprintf(stderr, "%ld threads at exit, %ld before the middleware was used\n", left, threadsBefore);
        std::fflush(stderr);
        _exit(1);
    }
}

const bool checkedAtExit = std::atexit(noThreadIsLeft) == 0;

void publishAndSubscribe(const std::string& uri)
{
    tarn::mox::QarFactory factory;
    const tarn::mox::Mox::Properties properties{{"wql.ps.slowJoinerDelayMs", "0"}};
    auto subscriber = factory.getSubscriber<brelif::PsStatusSv>(tarn::mox::Uri(uri), {}, properties);
    auto publisher = factory.getPublisher<brelif::PsStatusSv>(tarn::mox::Uri(uri), {}, properties);
    (void)subscriber->read(1);
}

}  // namespace

int main()
{
    if (!checkedAtExit) return 2;
    log4cplus::Logger::getRoot();  // starts log4cplus's pool, which lives on
    threadsBefore = threadCount();
    publishAndSubscribe("dds.ps://" + std::to_string(tarn::mox::testing::testDomain()) + "/FactoryExitProbe");
    publishAndSubscribe("wql://127.0.0.1:" + std::to_string(wqltest::freePort()) + "/FactoryExitProbe");
    std::cout << "both flavours made\n";
    return 0;
}
