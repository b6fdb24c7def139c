// Two processes: this test starts a second copy of its own executable as the
// publisher, which sends 100 samples; this process receives them in order.
// Pipes tell the publisher when the subscription has joined and when it may go.
#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mox/testing/BoundedWait.hpp"
#include "wql_engine_fixture.hpp"

extern char** environ;

namespace {

using namespace wqltest;

constexpr int PROBE = 1000;
const char* const URI_VAR = "WQL_TWO_PROCESS_URI";
const char* const JOINED_VAR = "WQL_TWO_PROCESS_JOINED_FD";
const char* const DONE_VAR = "WQL_TWO_PROCESS_DONE_FD";

// The publisher's side, run in the second process only.
TEST(WqlEngineTwoProcesses, PublisherSide)
{
    const char* uriText = std::getenv(URI_VAR);
    if (uriText == nullptr) GTEST_SKIP() << "started by HundredSamplesArriveInOrder";
    const int joinedFd = std::atoi(std::getenv(JOINED_VAR));
    const int doneFd = std::atoi(std::getenv(DONE_VAR));
    auto mox = std::make_shared<WqlMox>();
    auto publisher = makePublisher(Uri(uriText), mox);
    // Probes until the subscriber says it has seen one.
    for (;;) {
        publisher->publish(*sample(PROBE), 1000ms);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(joinedFd, &fds);
        timeval wait{0, 20000};
        if (select(joinedFd + 1, &fds, nullptr, nullptr, &wait) > 0) break;
    }
    char byte = 0;
    ASSERT_EQ(read(joinedFd, &byte, 1), 1);
    std::this_thread::sleep_for(50ms);  // probes still under way are read before the samples
    for (int n = 0; n < 100; ++n) publisher->publish(*sample(n), 1000ms);
    // Stay until everything was received: closing early could drop samples.
    ASSERT_EQ(read(doneFd, &byte, 1), 1);
}

TEST(WqlEngineTwoProcesses, HundredSamplesArriveInOrder)
{
    const Uri uri("wql://127.0.0.1:" + std::to_string(freePort()) + "/PsStatusSv");
    int joined[2];
    int done[2];
    ASSERT_EQ(pipe(joined), 0);
    ASSERT_EQ(pipe(done), 0);
    // Everything the child needs is prepared before fork: it only execs.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(URI_VAR) + "=" + uri.string());
    env.push_back(std::string(JOINED_VAR) + "=" + std::to_string(joined[0]));
    env.push_back(std::string(DONE_VAR) + "=" + std::to_string(done[0]));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=WqlEngineTwoProcesses.PublisherSide";
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(joined[0]);
    close(done[0]);

    auto mox = std::make_shared<WqlMox>();
    auto subscriber = makeSubscriber(uri, mox);
    std::vector<int> received;
    bool signalled = false;
    const auto start = std::chrono::steady_clock::now();
    while (received.size() < 100 && std::chrono::steady_clock::now() - start < 30s) {
        Events events;
        subscriber->readDataEvents({}, events, 0, 50ms);
        for (auto& e : events) {
            const int v = valueOf(*e->getData());
            if (v == PROBE) {
                if (!signalled) signalled = write(joined[1], "j", 1) == 1;
                continue;
            }
            received.push_back(v);
        }
    }
    EXPECT_EQ(write(done[1], "d", 1), 1);
    close(joined[1]);
    close(done[1]);
    int status = 0;
    ASSERT_TRUE(tarn::mox::testing::reapWithin(child, 10s, status)) << "the publisher process did not end";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(received.size(), 100u);
    for (int n = 0; n < 100; ++n) EXPECT_EQ(received[n], n);
}

}  // namespace
