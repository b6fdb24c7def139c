#pragma once
// The poll thread of one middleware instance and what it serves: the tasks
// handed to it, the forwarder, the relay and the clients' links. It waits on the sockets'
// notification descriptors (ZMQ_FD) with poll(2) and reads each socket until
// it would block, so that a busy socket costs no system call per message;
// zmq_poll and ZMQ_EVENTS would cost several per message.

#include <atomic>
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
    PollLoop();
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

    // First: closing it waits for every socket, which all go before it.
    zmq::context_t context_;
    std::atomic<bool> stopping_{false};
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
