// Clients of this process against a server in another: this test starts a
// second copy of its own executable, which serves PsCmds (PowerOn answers with
// a count of the calls, Stop never answers) and says on a pipe when its
// service is registered.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "mox/testing/BoundedWait.hpp"
#include "rr_server_fixture.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

using namespace rrtest;

// Set by ServiceProcess for the child and read by Serve; the second holds the descriptor number of
// the pipe's write end.
const char* const PORT_VAR = "RR_SERVICE_PROCESS_PORT";
const char* const READY_VAR = "RR_SERVICE_PROCESS_READY_FD";

// The server's side, run in the child process only, until it is killed.
TEST(RrServiceProcess, Serve)
{
    const char* port = std::getenv(PORT_VAR);
    // An ordinary run of the executable includes this test too, and without the skip it would
    // never get past the loop at its end.
    if (port == nullptr) GTEST_SKIP() << "started by the two-process server tests";
    auto mox = std::make_shared<WqlMox>();
    auto server = mox->createServer(serverUri(std::atoi(port)));
    auto service = std::make_shared<AsyncPsService>();
    // Starts from zero in each process, so a restarted server answers its first PowerOn with "0"
    // again.
    int count = 0;
    std::vector<tarn::mox::promise<std::string>> held;
    service->answer = [&](const std::string& call) {
        if (call != "Stop") return ready(std::to_string(count++));
        // The promise is kept so that the call stays pending: destroying it unfulfilled would
        // settle its future with an error.
        held.emplace_back();  // on the server's thread only
        return held.back().get_future();
    };
    registerAs<brelif::AsyncPsCmds, false>(*server, "PsCmds", service);
    const int ready = std::atoi(std::getenv(READY_VAR));
    // Written only after the registration, so a parent that has read the byte can call the service
    // at once. The descriptor is still open here because pipe() does not mark it close-on-exec.
    ASSERT_EQ(write(ready, "r", 1), 1);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

class ServiceProcess {
public:
    explicit ServiceProcess(int port)
    {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("no pipe");
        // All strings and arrays are built before the fork: the parent may have other threads, and
        // then the child may call only async-signal-safe functions until execve, which rules out
        // allocation. `envp` points into the strings of `env`, so `env` must not change once it is
        // filled.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back(std::string(PORT_VAR) + "=" + std::to_string(port));
        env.push_back(std::string(READY_VAR) + "=" + std::to_string(ready[1]));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=RrServiceProcess.Serve";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            execve(argv[0], argv, envp.data());
            // Reached only if execve fails; _exit leaves out the exit handlers and stream buffers
            // copied from the parent.
            _exit(127);
        }
        // With the parent's copy closed, a child that dies early leaves the pipe at end of file,
        // and ready() returns false at once instead of waiting out its limit.
        close(ready[1]);
        readyFd_ = ready[0];
    }
    ~ServiceProcess()
    {
        kill();
        close(readyFd_);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // True when the service is registered within `limit`.
    bool ready(std::chrono::milliseconds limit)
    {
        pollfd fd{readyFd_, POLLIN, 0};
        char byte = 0;
        // poll also returns 1 for a hang-up, so only the byte read proves the registration. The
        // byte is consumed: a second call does not return true again.
        return ::poll(&fd, 1, static_cast<int>(limit.count())) == 1 && read(readyFd_, &byte, 1) == 1;
    }
    void kill()
    {
        // Makes a second call harmless, as when the destructor follows an explicit kill. It also
        // keeps -1 from ::kill, which would signal every process this one may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        tarn::mox::testing::reapWithin(pid_, std::chrono::seconds(5), status);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
};

Uri psCmdsAt(int port)
{
    return serviceUri(port, "PsCmds");
}

TEST(WqlServerTwoProcesses, AThousandPowerOnAreAnsweredInOrder)
{
    const int port = wqltest::freePort();
    ServiceProcess process(port);
    ASSERT_TRUE(process.ready(std::chrono::seconds(10))) << "the server process did not come up";
    auto mox = std::make_shared<WqlMox>();
    auto client = makeClient<brelif::PsCmdsAsync>(mox, psCmdsAt(port), replyTime(std::chrono::seconds(20)));
    std::vector<tarn::mox::future<std::string>> calls;
    for (int i = 0; i < 1000; ++i) calls.push_back(client->PowerOn());
    // The service counts from zero, so call 0 must get "0" and call 999 "999"; a lost, repeated or
    // reordered request shifts the numbers.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(settled(calls[i], std::chrono::seconds(20)), value(std::to_string(i))) << "call " << i;
    }
}

TEST(WqlServerTwoProcesses, AKilledServerFailsThePendingCallsAndARestartedOneServesTheSameClient)
{
    const int port = wqltest::freePort();
    auto process = std::make_unique<ServiceProcess>(port);
    ASSERT_TRUE(process->ready(std::chrono::seconds(10))) << "the server process did not come up";
    auto mox = std::make_shared<WqlMox>();
    auto client = makeClient<brelif::PsCmdsAsync>(mox, psCmdsAt(port), replyTime(std::chrono::seconds(30)));
    std::vector<tarn::mox::future<std::string>> pending;
    for (int i = 0; i < 5; ++i) pending.push_back(client->Stop());
    auto served = client->PowerOn();  // answered after the five reached the service
    // Still "0" after five calls, since Stop returns before the count is raised.
    ASSERT_EQ(settled(served, std::chrono::seconds(10)), value("0"));

    const auto killed = Clock::now();
    process->kill();
    for (auto& call : pending) {
        // The client's reply time is 30 seconds, so a failure within 5 comes from the lost
        // connection and not from a timeout.
        EXPECT_EQ(settled(call, std::chrono::seconds(5)), (Outcome{"MoxException", "Client disconnected"}));
    }
    // Bounds the five waits together, which could otherwise add up to 25 seconds.
    EXPECT_LE(Clock::now() - killed, std::chrono::seconds(5));

    // The new process is started before the old object is destroyed, so the port must already have
    // been given up by the kill above.
    process = std::make_unique<ServiceProcess>(port);
    ASSERT_TRUE(process->ready(std::chrono::seconds(10))) << "the server process did not come back";
    ASSERT_TRUE(settles(client->asyncConnect(), std::chrono::seconds(10))) << "the client did not connect again";
    auto again = client->PowerOn();
    EXPECT_EQ(settled(again, std::chrono::seconds(10)), value("0"));
}

}  // namespace
