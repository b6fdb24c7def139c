#include "PollLoop.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <log4cplus/loggingmacros.h>

namespace tarn {
namespace mox {
namespace wqlmox {

namespace {
// Dealer messages forwarded per loop round, so that subscribers are not starved.
constexpr int FORWARD_BUDGET = 256;
// A spinning round this long was not spinning: the thread had lost its core.
constexpr auto SPIN_PREEMPTED = std::chrono::microseconds(50);
}  // namespace

PollLoop::PollLoop(std::chrono::microseconds spin)
    : spin_(spin),
      forwarder_(context_),
      relay_(context_, stopping_),
      clients_(context_),
      logger_(log4cplus::Logger::getInstance("qar.mox.wql.middleware"))
{
}

PollLoop::~PollLoop()
{
    // Closing the context waits for every socket: those of tasks that never
    // ran go first.
    tasks_.clear();
    clients_.close();
    relay_.close();
    forwarder_.close();
    context_.close();
}

void PollLoop::start(const std::shared_ptr<PollLoop>& loop)
{
    loop->thread_ = std::thread([self = loop] { self->run(); });
}

void PollLoop::stop()
{
    stopping_ = true;
    tasks_.wake();
    if (onLoopThread()) {
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

int PollLoop::waitMs(bool workLeft, std::chrono::steady_clock::time_point lastActive)
{
    if (workLeft) return 0;
    const auto now = ClientLinks::Clock::now();
    if (lastActive != spinStart_) {
        spinStart_ = lastActive;
        lastSpin_ = now;
    }
    // A round that took long means the thread lost its core to others: on a
    // busy machine a spinning thread waits for its turn where a sleeping one
    // would be woken at once, so the spin ends there.
    if (now - lastActive < spin_ && now - lastSpin_ < SPIN_PREEMPTED) {
        lastSpin_ = now;
        // Spinning must not starve the threads that would send the next message.
        std::this_thread::yield();
        return 0;
    }
    return clients_.msUntilHeartbeat(now);
}

void PollLoop::run()
{
    threadId_ = std::this_thread::get_id();
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Relay::Watch>> polled;
    std::vector<std::shared_ptr<ClientLinks::Link>> links;
    bool routerPending = true;  // the router may hold messages that no notification announces
    bool watchPending = false;
    auto lastActive = ClientLinks::Clock::now();
    while (!stopping_) {
        const bool watchesChanged = relay_.takeChanged();
        const bool linksChanged = clients_.takeChanged();
        if (watchesChanged || linksChanged || fds.empty()) {
            polled = relay_.watches();
            links = clients_.links();
            fds.clear();
            fds.push_back({tasks_.fd(), POLLIN, 0});
            fds.push_back({forwarder_.fd(), POLLIN, 0});
            for (auto& watch : polled) {
                fds.push_back({watch->sourceFd, POLLIN, 0});
                watchPending = watchPending || watch->pending;
            }
            for (auto& link : links) fds.push_back({link->monitorFd, POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), waitMs(routerPending || watchPending, lastActive));
        if (ready < 0) {
            if (errno == EINTR) continue;
            LOG4CPLUS_ERROR(logger_, "Poll failed: " << std::strerror(errno));
            return;
        }
        if (ready > 0 || routerPending || watchPending) lastActive = ClientLinks::Clock::now();
        // A descriptor only says that its socket has news; each socket is
        // read until it would block, which also rearms its descriptor.
        if (fds[0].revents & POLLIN) tasks_.runPending(stopping_);
        if (stopping_) return;
        if ((fds[1].revents & POLLIN) || routerPending) routerPending = forwarder_.forward(FORWARD_BUDGET);
        watchPending = false;
        for (std::size_t i = 0; i < polled.size() && !stopping_; ++i) {
            Relay::Watch& watch = *polled[i];
            if (watch.retired || (!(fds[i + 2].revents & POLLIN) && !watch.pending)) continue;
            watchPending = relay_.relay(watch) || watchPending;
        }
        const std::size_t firstLink = 2 + polled.size();
        for (std::size_t i = 0; i < links.size() && !stopping_; ++i) {
            if (fds[firstLink + i].revents & POLLIN) clients_.readEvents(*links[i]);
        }
        if (!stopping_) clients_.heartbeatIfDue(ClientLinks::Clock::now());
    }
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
