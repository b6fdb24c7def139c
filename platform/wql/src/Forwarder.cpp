/*
 * Routes messages by the identity of the dealer that sent them. The router puts that identity in
 * front of each message; forward takes it off, looks up the route and moves the remaining frames
 * to its target. For a publisher, that target is the PUB socket acquire returned. Publisher counts
 * are guarded by a mutex, while routes belong to the poll thread and need none.
 */
#include "Forwarder.hpp"

#include <cstdint>
#include <string_view>

#include "FrameMove.hpp"
#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

namespace {
// Sent messages still in a closing dealer or PUB socket get this long to leave.
constexpr int PUB_LINGER_MS = 1000;
}  // namespace

Forwarder::Forwarder(zmq::context_t& context)
    : context_(context),
      router_(context, zmq::socket_type::router),
      routerEndpoint_("inproc://wqlmox-router-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))
{
    router_.set(zmq::sockopt::linger, 0);
    router_.bind(routerEndpoint_);
    routerFd_ = router_.get(zmq::sockopt::fd);
}

std::unique_ptr<zmq::socket_t> Forwarder::createDealer()
{
    auto dealer = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::dealer);
    // Set before connecting, since the router learns the identity when the connection is made. The
    // counter keeps identities distinct: dealer-1, then dealer-2.
    dealer->set(zmq::sockopt::routing_id, "dealer-" + std::to_string(++dealerCount_));
    dealer->set(zmq::sockopt::linger, PUB_LINGER_MS);
    dealer->connect(routerEndpoint_);
    return dealer;
}

zmq::socket_t* Forwarder::acquire(const std::string& endpoint)
{
    std::lock_guard<std::mutex> lock(endpointsMutex_);
    auto found = endpoints_.find(endpoint);
    if (found == endpoints_.end()) {
        auto pub = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::pub);
        pub->set(zmq::sockopt::linger, PUB_LINGER_MS);
        // Samples are never dropped here: the subscribers' queues bound nothing either.
        pub->set(zmq::sockopt::sndhwm, 0);
        try {
            pub->bind(endpoint);
        } catch (const zmq::error_t& e) {
            throw MoxException("Cannot bind wql endpoint " + endpoint + ": " + e.what() +
                               " (is it published by another process?)");
        }
        // Stored only once bound, so a failed bind leaves no entry. The count goes from 0 to 1
        // below.
        found = endpoints_.emplace(endpoint, Endpoint{std::move(pub), 0}).first;
    }
    ++found->second.publishers;
    return found->second.pub.get();
}

void Forwarder::addRoute(const std::string& dealerIdentity, zmq::socket_t* target, bool* sent)
{
    routes_[dealerIdentity] = Route{target, sent};
}

void Forwarder::removeRoute(const std::string& dealerIdentity)
{
    forward(-1);
    routes_.erase(dealerIdentity);
}

void Forwarder::removePublisher(const std::string& endpoint, const std::string& dealerIdentity)
{
    forward(-1);  // what the dealer sent before leaving still goes out
    // A repeated removal ends here, so the count is not lowered twice.
    if (routes_.erase(dealerIdentity) == 0) return;
    std::lock_guard<std::mutex> lock(endpointsMutex_);
    auto found = endpoints_.find(endpoint);
    if (found != endpoints_.end() && --found->second.publishers == 0) endpoints_.erase(found);
}

bool Forwarder::forward(int budget)
{
    zmq::message_t frame;
    for (int n = 0; budget < 0 || n < budget; ++n) {
        if (!router_.recv(frame, DONTWAIT)) return false;  // identity
        const auto route = routes_.find(std::string_view(static_cast<const char*>(frame.data()), frame.size()));
        if (route == routes_.end()) {
            // The rest must still be read, or its next frame would be taken for an identity.
            moveRest(router_, frame.more(), nullptr);
            continue;
        }
        moveRest(router_, frame.more(), route->second.target);
        if (route->second.sent != nullptr) *route->second.sent = true;
    }
    // Dropped messages use up the budget too, and the router may just have run empty.
    return true;
}

void Forwarder::close()
{
    // Routes hold plain pointers to the PUB sockets, so they go first.
    routes_.clear();
    {
        std::lock_guard<std::mutex> lock(endpointsMutex_);
        endpoints_.clear();
    }
    router_.close();
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
