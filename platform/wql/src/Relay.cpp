#include "Relay.hpp"

#include "EventDelivery.hpp"
#include "FrameMove.hpp"
#include "FramesRead.hpp"
#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

namespace {
// Subscribers that start before their publisher retry the connection this often.
constexpr int SUB_RECONNECT_MS = 10;
// Samples handed to one subscriber per loop round before the others get a turn.
constexpr int READ_BUDGET = 64;
}  // namespace

void Relay::Watch::close()
{
    retired = true;
    source->close();
    if (relay) relay->close();
    socket->close();
}

Relay::Relay(zmq::context_t& context, const std::atomic<bool>& stopping) : context_(context), stopping_(stopping) {}

std::shared_ptr<Relay::Watch> Relay::newWatch(const std::string& endpoint, const std::string& topicIdFrame,
                                              std::weak_ptr<EventsHandler> handler)
{
    auto source = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::sub);
    source->set(zmq::sockopt::linger, 0);
    source->set(zmq::sockopt::reconnect_ivl, SUB_RECONNECT_MS);
    source->set(zmq::sockopt::rcvhwm, 0);
    source->set(zmq::sockopt::subscribe, topicIdFrame);
    try {
        source->connect(endpoint);
    } catch (const zmq::error_t& e) {
        throw MoxException("Cannot connect wql subscriber to " + endpoint + ": " + e.what());
    }
    auto watch = watchOver(std::move(source), std::move(handler));
    watch->socket = watch->source;
    return watch;
}

std::shared_ptr<Relay::Watch> Relay::newWatch(std::unique_ptr<zmq::socket_t> source,
                                              std::weak_ptr<EventsHandler> handler, bool closeWithHandler)
{
    auto watch = watchOver(std::move(source), std::move(handler));
    watch->closeWithHandler = closeWithHandler;

    const std::string pair = "inproc://wqlmox-pair-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                             std::to_string(++pairCount_);
    watch->socket = std::make_shared<zmq::socket_t>(context_, zmq::socket_type::pair);
    watch->socket->set(zmq::sockopt::linger, 0);
    watch->socket->set(zmq::sockopt::rcvhwm, 0);
    watch->socket->bind(pair);
    // The connecting end has its pipe at once, so its first send never fails.
    watch->relay = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::pair);
    watch->relay->set(zmq::sockopt::linger, 0);
    watch->relay->set(zmq::sockopt::sndhwm, 0);
    watch->relay->connect(pair);
    return watch;
}

std::shared_ptr<Relay::Watch> Relay::watchOver(std::unique_ptr<zmq::socket_t> source,
                                               std::weak_ptr<EventsHandler> handler)
{
    auto watch = std::make_shared<Watch>();
    watch->handler = std::move(handler);
    watch->sourceFd = source->get(zmq::sockopt::fd);
    watch->source = std::move(source);
    return watch;
}

void Relay::add(const std::shared_ptr<Watch>& watch)
{
    watches_.push_back(watch);
    changed_ = true;
}

void Relay::remove(const zmq::socket_t* socket)
{
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if ((*it)->socket.get() == socket) {
            (*it)->close();
            watches_.erase(it);
            changed_ = true;
            return;
        }
    }
}

// Stops watching without closing: the watch's owner closes it.
void Relay::forget(Watch& watch)
{
    watch.retired = true;
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if (it->get() == &watch) {
            watches_.erase(it);
            changed_ = true;
            return;
        }
    }
}

bool Relay::takeChanged()
{
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

bool Relay::relay(Watch& watch)
{
    return watch.relay ? relayPair(watch) : announceTaken(watch);
}

// A subscription: one POLLER_READABLE per message whose first frame the poll
// thread took. A message its handler leaves unread (a subscriber not yet
// initialised does) keeps its taken frame and is announced again next round.
bool Relay::announceTaken(Watch& watch)
{
    watch.pending = false;
    for (int n = 0; n < READ_BUDGET; ++n) {
        if (!watch.firstHeld) {
            if (!watch.source->recv(watch.first, DONTWAIT)) return false;
            watch.firstHeld = true;
        }
        if (!announce(watch) || stopping_) return false;
        if (watch.firstHeld) break;
    }
    watch.pending = true;
    return true;
}

bool Relay::relayPair(Watch& watch)
{
    watch.pending = false;
    zmq::message_t frame;
    for (int n = 0; n < READ_BUDGET; ++n) {
        if (!watch.source->recv(frame, DONTWAIT)) return watch.unread && redeliver(watch);
        const bool more = frame.more();
        sendFrame(*watch.relay, frame, more);
        moveRest(*watch.source, more, watch.relay.get());
        if (!announce(watch) || stopping_) return false;
    }
    watch.pending = true;
    return true;
}

// A handler may leave a message unread (a subscriber not yet initialised
// does): it is announced again until read. Asking the socket costs system
// calls, and leaves its pipe asleep so that the next message costs more: it is
// done only when a handler did not read through util::readFrame.
bool Relay::redeliver(Watch& watch)
{
    for (int n = 0; n < READ_BUDGET; ++n) {
        watch.unread = false;
        if (!(watch.socket->get(zmq::sockopt::events) & ZMQ_POLLIN)) return false;
        if (!announce(watch) || stopping_) return false;
    }
    watch.pending = true;
    return true;
}

// False when the handler is gone, and the watch with it.
bool Relay::announce(Watch& watch)
{
    if (watch.retired) return false;
    const std::uint64_t read = util::detail::framesReadOnThisThread();
    bool delivered = false;
    {
        // A client's handler reads its pair, of which nothing was taken.
        util::detail::FirstFrameTaken taken(watch.relay ? nullptr : watch.source.get(), watch.first, watch.firstHeld);
        delivered = deliverEvent(watch.handler, watch.socket, POLLER_READABLE);
    }
    if (delivered) {
        if (util::detail::framesReadOnThisThread() == read) watch.unread = true;
        return !watch.retired;
    }
    if (watch.closeWithHandler) {
        remove(watch.socket.get());
    } else {
        forget(watch);
    }
    return false;
}

void Relay::close()
{
    for (auto& watch : watches_) watch->close();
    watches_.clear();
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
