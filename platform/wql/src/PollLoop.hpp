#pragma once
// The poll thread of one middleware instance and what it serves: the tasks
// handed to it, the forwarder, the relay and the clients' links. It waits on the sockets'
// notification descriptors (ZMQ_FD) with poll(2) and reads each socket until
// it would block, so that a busy socket costs no system call per message;
// zmq_poll and ZMQ_EVENTS would cost several per message.
//
// With a spin time, after its last message the thread goes on polling without
// waiting, yielding the core between rounds, before it sleeps in poll(2): a
// message that follows soon (a reply, the next sample of a stream) then costs
// no wake-up of the thread. A spin ends early when the thread loses its core
// (the machine is busy), where sleeping is the faster way to the next message.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "ClientLinks.hpp"
#include "Forwarder.hpp"
#include "Relay.hpp"
#include "TaskQueue.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

class PollLoop {
public:
    // `spin` 0: sleeps as soon as nothing is left to do.
    explicit PollLoop(std::chrono::microseconds spin);
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // The thread keeps the loop alive until it has left its run, so that the
    // loop may outlive its owner when the last owner lets go of it inside an
    // event handler.
    static void start(const std::shared_ptr<PollLoop>& loop);
    // Ends the thread, and waits for it unless called on it.
    void stop();

    bool onLoopThread() const { return std::this_thread::get_id() == threadId_.load(); }

    zmq::context_t& context() { return context_; }
    TaskQueue& tasks() { return tasks_; }
    Forwarder& forwarder() { return forwarder_; }
    Relay& relay() { return relay_; }
    ClientLinks& clients() { return clients_; }

private:
    void run();
    // The poll(2) time-out: 0 while work is left or within the spin time.
    int waitMs(bool workLeft, std::chrono::steady_clock::time_point lastActive);

    // First: closing it waits for every socket, which all go before it.
    zmq::context_t context_;
    std::atomic<bool> stopping_{false};
    const std::chrono::microseconds spin_;
    // Poll thread: the activity the current spin follows, and its last round.
    std::chrono::steady_clock::time_point spinStart_{};
    std::chrono::steady_clock::time_point lastSpin_{};
    TaskQueue tasks_;
    Forwarder forwarder_;
    Relay relay_;
    ClientLinks clients_;
    log4cplus::Logger logger_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
};

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
