// Connection state of the command clients: asyncConnect, the connection
// listeners, and requests failing when the server goes away, as a closed
// socket, a killed process or a stopped one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "rr_client_fixture.hpp"

// POSIX leaves it to the program to declare this variable; ServerProcess copies it to build the
// environment of its child.
extern char** environ;

namespace {

using namespace rrtest;

// What the listeners heard, in order.
class Heard {
public:
    // The returned function keeps a bare pointer to this object, so a Heard must outlive the
    // registrations made with it. The tests declare it before them, and so it is destroyed after
    // them.
    std::function<void(bool)> listener(char name)
    {
        return [this, name](bool up) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.emplace_back(name, up);
            changed_.notify_all();
        };
    }
    // Counts calls from the beginning, not from the moment of waiting: if n calls are already
    // recorded it returns at once. More than n also satisfies it, and false means the time ran
    // out.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
    }
    // Searches the whole history, so the call may have come before the wait and others may stand
    // before or after it.
    bool waitForCall(std::pair<char, bool> call, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout,
                                 [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
    }
    // Hands out a copy made under the lock, since a listener may still append from another thread.
    std::vector<std::pair<char, bool>> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    // Guards calls_, which the listeners fill from a thread of the client or middleware while the
    // test reads it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<char, bool>> calls_;
};

TEST(RrClientConnection, AsyncConnectCompletesOnceTheServerIsReached)
{
    auto mox = std::make_shared<WqlMox>();
    // Nothing listens on this port until the ScriptedServer below takes it, so the client starts
    // out unconnected.
    const int port = wqltest::freePort();
    auto client = makeClient<brelif::PsCmdsAsync>(mox, Uri("wql.rr://127.0.0.1:" + std::to_string(port) + "/PsCmds"));
    auto connected = client->asyncConnect();
    EXPECT_FALSE(settles(connected, 300ms)) << "no server yet";
    // A second asyncConnect is refused while the first one's promise is open. The comma expression
    // throws its future away and yields an empty string, the result type that outcomeOf needs.
    EXPECT_EQ(outcomeOf([&] { return client->asyncConnect(), std::string(); }),
              (Outcome{"MoxException", "Connect called with already set promise"}));

    ScriptedServer server(port);
    ASSERT_TRUE(settles(connected));
    EXPECT_NO_THROW(connected.get());
    for (int again = 0; again < 2; ++again) {
        auto now = client->asyncConnect();
        EXPECT_TRUE(now.is_ready()) << "ready at once while connected, as often as asked";
    }
}

// An open connect ends with IllegalStateException, whereas requests cut off by a close end with a
// MoxException, "Client disconnected".
TEST(RrClientConnection, CloseFailsAnOutstandingConnect)
{
    auto mox = std::make_shared<WqlMox>();
    auto client = makeClient<brelif::PsCmdsSync>(
        mox, Uri("wql.rr://127.0.0.1:" + std::to_string(wqltest::freePort()) + "/PsCmds"));
    auto connected = client->asyncConnect();
    client->close();
    ASSERT_TRUE(settles(connected, 1000ms)) << "nobody waits for a connection that can no longer come";
    EXPECT_THROW(connected.get(), tarn::mox::IllegalStateException);
}

TEST(RrClientConnection, ListenersHearEveryChangeWhileRegistered)
{
    auto mox = std::make_shared<WqlMox>();
    // With false the server stays shut until open(), so every listener can be in place before the
    // first change.
    ScriptedServer server(wqltest::freePort(), false);
    auto client = makeClient<brelif::PsCmdsAsync>(mox, server.uri());
    Heard heard;
    // Registered and dropped before any change: it takes no later listener with it.
    {
        auto dropped = client->registerConnectionListener(heard.listener('x'));
    }
    auto a = client->registerConnectionListener(heard.listener('a'));
    // Registered between a and b on purpose: b must still be called after this one has thrown.
    auto throwing = client->registerConnectionListener([](bool) { throw std::runtime_error("listener broke"); });
    auto b = client->registerConnectionListener(heard.listener('b'));

    server.open();
    // Two calls, from a and b; the throwing listener records nothing.
    ASSERT_TRUE(heard.waitFor(2));
    auto c = client->registerConnectionListener(heard.listener('c'));  // not called until the next change
    server.close();
    // Five is the two calls so far plus one "down" each from a, b and c.
    ASSERT_TRUE(heard.waitFor(5));
    // Overwriting the registration with an empty one ends it, so the next change reaches only a
    // and c and brings the count to 5 + 2 = 7.
    b = tarn::mox::rr::ListenerRegistration();
    server.open();
    ASSERT_TRUE(heard.waitFor(7));
    // Compares the order too: within one change, listeners are called in the order of their
    // registration.
    EXPECT_EQ(heard.calls(),
              (std::vector<std::pair<char, bool>>{
                  {'a', true}, {'b', true}, {'a', false}, {'b', false}, {'c', false}, {'a', true}, {'c', true}}));
}

TEST(RrClientConnection, DisconnectionFailsEveryPendingRequest)
{
    auto mox = std::make_shared<WqlMox>();
    ScriptedServer server;
    auto client = makeClient<brelif::PsCmdsAsync>(mox, server.uri());
    ClientLog log;
    std::vector<tarn::mox::future<std::string>> calls;
    calls.push_back(client->PowerOn());
    calls.push_back(client->Stop());
    calls.push_back(client->GetStateFunction());
    // Takes all three requests off the wire before closing, so that each is surely pending when
    // the connection drops; the log line below counts on exactly three.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server.next());
    server.close();
    for (auto& call : calls) EXPECT_EQ(settled(call, 3000ms), (Outcome{"MoxException", "Client disconnected"}));
    EXPECT_TRUE(log.contains(log4cplus::INFO_LOG_LEVEL, "qar.mox.wql.client", "Cancel 3 pending requests. "));
}

// --- a server in a process of its own

const char* const PORT_VAR = "RR_SERVER_PROCESS_PORT";

// The server's side, run in the child process only: a ROUTER that answers
// nothing, until the process is ended.
TEST(RrServerProcess, Serve)
{
    // An ordinary run of the test program lacks the variable and skips here; only ServerProcess
    // sets it.
    const char* port = std::getenv(PORT_VAR);
    if (port == nullptr) GTEST_SKIP() << "started by the tests of a server process";
    ScriptedServer server(std::atoi(port));
    for (;;) server.next(1000ms);
}

// Runs this same test program a second time as a child, filtered down to RrServerProcess.Serve, so
// that a test can end or freeze a server without touching itself.
class ServerProcess {
public:
    explicit ServerProcess(int port)
    {
        // Everything that allocates is done before fork(). The parent may have other threads, and
        // in the child of such a process only async-signal-safe calls such as execve and _exit are
        // allowed.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back(std::string(PORT_VAR) + "=" + std::to_string(port));
        std::vector<char*> envp;
        // Pointers are taken only once env is complete, because a later push_back could move the
        // strings they point into.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=RrServerProcess.Serve";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            execve(argv[0], argv, envp.data());
            // Reached only if execve failed; _exit leaves without running the exit handlers
            // inherited from the parent.
            _exit(127);
        }
    }
    ~ServerProcess()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_;
};

struct EndingCase {
    const char* name;
    int signal;
    // Serves twice: as the limit for the future to settle and as the bound on the time measured
    // since the signal.
    std::chrono::milliseconds within;
};

std::ostream& operator<<(std::ostream& out, const EndingCase& c)
{
    return out << c.name;
}

class RrClientServerProcess : public ::testing::TestWithParam<EndingCase> {};

// A killed server closes its connections, which is seen at once; a stopped one
// keeps them open but no longer answers ZeroMQ's heartbeats.
TEST_P(RrClientServerProcess, EndedServerFailsThePendingRequests)
{
    const int port = wqltest::freePort();
    // Declared first, hence destroyed last: the child is still there while the client shuts down.
    ServerProcess process(port);
    auto mox = std::make_shared<WqlMox>();
    auto client = makeClient<brelif::PsCmdsAsync>(mox, Uri("wql.rr://127.0.0.1:" + std::to_string(port) + "/PsCmds"));
    Heard heard;
    auto registration = client->registerConnectionListener(heard.listener('l'));
    // Waits for a working connection before the request, so that the signal ends an existing
    // connection. The long limit covers the start of a whole process.
    ASSERT_TRUE(settles(client->asyncConnect(), 10000ms)) << "the server process did not come up";
    auto call = client->PowerOn();
    const auto start = Clock::now();
    process.signal(GetParam().signal);
    EXPECT_EQ(settled(call, GetParam().within), (Outcome{"MoxException", "Client disconnected"})) << GetParam().name;
    EXPECT_LE(Clock::now() - start, GetParam().within);
    EXPECT_TRUE(heard.waitForCall({'l', false}, 1000ms));
    // Lets a stopped child run again; a killed one is not affected.
    process.signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Ending, RrClientServerProcess,
                         ::testing::Values(EndingCase{"killed", SIGKILL, 2000ms},
                                           EndingCase{"stopped", SIGSTOP, 6000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
