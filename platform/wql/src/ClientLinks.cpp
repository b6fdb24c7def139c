#include "ClientLinks.hpp"

#include <algorithm>
#include <cstring>

#include "EventDelivery.hpp"
#include "FrameMove.hpp"
#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

namespace {
// How often clients are asked for a heartbeat.
constexpr auto HEARTBEAT_PERIOD = std::chrono::milliseconds(1000);
// ZeroMQ's own heartbeats on the link: a ping this often, and a server that
// answers nothing for the time-out is taken for gone (a process that ends
// closes its connections, which is seen at once).
constexpr int ZMTP_HEARTBEAT_IVL_MS = 1000;
constexpr int ZMTP_HEARTBEAT_TIMEOUT_MS = 3000;
// A server that is away is tried again this often.
constexpr int RECONNECT_IVL_MS = 100;
constexpr int MONITORED_EVENTS = ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED;
// A monitor event's first frame: the event (16 bits) and a value (32 bits).
constexpr std::size_t EVENT_FRAME_SIZE = 6;
}  // namespace

void ClientLinks::Link::close()
{
    if (watch && watch->source->handle() != nullptr) zmq_socket_monitor(watch->source->handle(), nullptr, 0);
    if (monitor) monitor->close();
    if (watch) watch->close();
}

ClientLinks::ClientLinks(zmq::context_t& context) : context_(context) {}

ClientLinks::Connection ClientLinks::connect(const std::string& endpoint)
{
    Connection connection;
    connection.dealer = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::dealer);
    zmq::socket_t& dealer = *connection.dealer;
    // Requests still queued when a client closes have already failed.
    dealer.set(zmq::sockopt::linger, 0);
    // Requests wait here while the server is away, none is dropped.
    dealer.set(zmq::sockopt::sndhwm, 0);
    dealer.set(zmq::sockopt::rcvhwm, 0);
    dealer.set(zmq::sockopt::reconnect_ivl, RECONNECT_IVL_MS);
    dealer.set(zmq::sockopt::heartbeat_ivl, ZMTP_HEARTBEAT_IVL_MS);
    dealer.set(zmq::sockopt::heartbeat_timeout, ZMTP_HEARTBEAT_TIMEOUT_MS);

    // Watched before it connects, so that no event is missed.
    const std::string monitorEndpoint = "inproc://wqlmox-monitor-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                                        std::to_string(++monitorCount_);
    if (zmq_socket_monitor(dealer.handle(), monitorEndpoint.c_str(), MONITORED_EVENTS) != 0) throw zmq::error_t();
    connection.monitor = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::pair);
    connection.monitor->set(zmq::sockopt::linger, 0);
    connection.monitor->connect(monitorEndpoint);
    try {
        dealer.connect(endpoint);
    } catch (const zmq::error_t& e) {
        throw MoxException("Cannot connect wql client to " + endpoint + ": " + e.what());
    }
    return connection;
}

void ClientLinks::add(const std::shared_ptr<Link>& link)
{
    link->monitorFd = link->monitor->get(zmq::sockopt::fd);
    if (links_.empty()) nextHeartbeat_ = Clock::now() + HEARTBEAT_PERIOD;
    links_.push_back(link);
    changed_ = true;
    // Events that came before no notification announces.
    readEvents(*link);
}

std::shared_ptr<ClientLinks::Link> ClientLinks::remove(const zmq::socket_t* socket)
{
    for (auto it = links_.begin(); it != links_.end(); ++it) {
        if ((*it)->watch->socket.get() == socket) {
            auto link = *it;
            links_.erase(it);
            changed_ = true;
            return link;
        }
    }
    return nullptr;
}

bool ClientLinks::takeChanged()
{
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

void ClientLinks::readEvents(Link& link)
{
    zmq::message_t event;
    while (!link.watch->retired && link.monitor->recv(event, DONTWAIT)) {
        if (event.more()) moveRest(*link.monitor, true, nullptr);  // the peer's address
        if (event.size() < EVENT_FRAME_SIZE) continue;
        std::uint16_t id = 0;
        std::memcpy(&id, event.data(), sizeof id);
        // Only changes are told: a connection that fails before its handshake
        // is also reported as disconnected.
        if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED && !link.connected) {
            link.connected = true;
            deliverEvent(link.watch->handler, nullptr, CONNECTED);
        } else if (id == ZMQ_EVENT_DISCONNECTED && link.connected) {
            link.connected = false;
            deliverEvent(link.watch->handler, nullptr, DISCONNECTED);
        }
    }
}

int ClientLinks::msUntilHeartbeat(Clock::time_point now) const
{
    if (links_.empty()) return -1;
    if (now >= nextHeartbeat_) return 0;
    // Rounded up, so that the wait never ends just before the time.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextHeartbeat_ - now).count());
}

void ClientLinks::heartbeatIfDue(Clock::time_point now)
{
    if (links_.empty() || now < nextHeartbeat_) return;
    nextHeartbeat_ = now + HEARTBEAT_PERIOD;
    // A handler may unregister meanwhile; its removal runs as a task, later.
    const auto links = links_;
    for (const auto& link : links) {
        if (!link->watch->retired) deliverEvent(link->watch->handler, nullptr, HEARTBEAT_REQUEST);
    }
}

void ClientLinks::close()
{
    for (auto& link : links_) link->close();
    links_.clear();
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
