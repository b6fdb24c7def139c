#pragma once
// Carries the messages of publishers and clients, unchanged, from their
// dealers to the socket that sends them on: the PUB socket bound at a
// publisher's endpoint, the connection of a client to its server. Every dealer
// connects to one in-process ROUTER; each endpoint has one PUB socket, shared
// by the publishers of this process that use it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace wqlmox {

class Forwarder {
public:
    explicit Forwarder(zmq::context_t& context);
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // --- any thread

    // A new dealer, connected to the router, owned by the caller.
    std::unique_ptr<zmq::socket_t> createDealer();

    // Binds `endpoint` unless this process already did, and counts one more
    // publisher on it; throws tarn::mox::MoxException when it cannot bind. The
    // PUB socket stays until that publisher is removed, and is used on the
    // poll thread only.
    zmq::socket_t* acquire(const std::string& endpoint);

    // --- poll thread only

    // Readable when the router may hold messages.
    int fd() const { return routerFd_; }

    // From now on the dealer's messages go to `target`: a PUB socket that
    // acquire gave, or a client's connection. `sent`, when given, is set after
    // each message: a socket that also receives may then hold messages that
    // its notification descriptor no longer announces (sending consumed it).
    void addRoute(const std::string& dealerIdentity, zmq::socket_t* target, bool* sent = nullptr);
    // Forwards what the dealer sent before, then forgets its route.
    void removeRoute(const std::string& dealerIdentity);

    // Forwards what the dealer sent before, then forgets it; with the last
    // publisher of its endpoint, the PUB socket goes. Nothing for a dealer
    // without a route (its registration failed or never ran).
    void removePublisher(const std::string& endpoint, const std::string& dealerIdentity);

    // Forwards at most `budget` messages, all waiting ones when negative. True
    // when the budget ran out before the router was empty.
    bool forward(int budget);

    // Closes every socket; their context can then close.
    void close();

private:
    struct Endpoint {
        std::unique_ptr<zmq::socket_t> pub;
        int publishers;
    };

    zmq::context_t& context_;
    zmq::socket_t router_;
    const std::string routerEndpoint_;
    int routerFd_ = -1;
    std::atomic<std::uint64_t> dealerCount_{0};

    // Registrations bind on the caller's thread; removals run on the poll thread.
    std::mutex endpointsMutex_;
    std::map<std::string, Endpoint> endpoints_;

    struct Route {
        zmq::socket_t* target;
        bool* sent;
    };
    // Poll thread only: dealer identity -> where its messages go.
    std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
