#pragma once
// The links of request/reply clients to their servers. A client's requests
// leave through a dealer of the middleware connected to the server's endpoint,
// on which its replies come back (the relay hands them to the client). A
// socket monitor on that dealer tells when the server is reached (the ZeroMQ
// handshake succeeded: CONNECTED) and when it goes away (the connection closed,
// as when the server's process ends, or ZeroMQ's heartbeats went unanswered:
// DISCONNECTED). A clock asks every client for a heartbeat once a period.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "Relay.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

class ClientLinks {
public:
    using Clock = std::chrono::steady_clock;

    struct Link {
        std::string dealerIdentity;           // of the client's own dealer, routed to watch->source
        std::shared_ptr<Relay::Watch> watch;  // source: the dealer connected to the server
        std::unique_ptr<zmq::socket_t> monitor;
        int monitorFd = -1;
        bool connected = false;

        // Poll thread (or before hand-over): stops the monitor, closes every socket.
        void close();
    };

    // A new dealer connected to a server, with the monitor of its connection.
    struct Connection {
        std::unique_ptr<zmq::socket_t> dealer;
        std::unique_ptr<zmq::socket_t> monitor;
    };

    explicit ClientLinks(zmq::context_t& context);
    ClientLinks(const ClientLinks&) = delete;
    ClientLinks& operator=(const ClientLinks&) = delete;

    // Any thread: throws tarn::mox::MoxException when `endpoint` cannot be connected to.
    Connection connect(const std::string& endpoint);

    // --- poll thread only

    void add(const std::shared_ptr<Link>& link);
    // Takes out the link whose handler's end is `socket`; null when there is none.
    std::shared_ptr<Link> remove(const zmq::socket_t* socket);

    const std::vector<std::shared_ptr<Link>>& links() const { return links_; }
    bool takeChanged();

    // Reads the monitor's events and tells the client of each change.
    void readEvents(Link& link);

    // Milliseconds until the next heartbeat request, -1 without clients.
    int msUntilHeartbeat(Clock::time_point now) const;
    // Asks every client for a heartbeat when the period is up.
    void heartbeatIfDue(Clock::time_point now);

    void close();

private:
    zmq::context_t& context_;
    std::atomic<std::uint64_t> monitorCount_{0};
    std::vector<std::shared_ptr<Link>> links_;
    Clock::time_point nextHeartbeat_{};
    bool changed_ = false;
};

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
