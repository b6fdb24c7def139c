#pragma once
// Hands the messages of a subscription, or the replies to a client, to their
// handler. The poll thread must know that the handler's socket holds a message
// before it reports POLLER_READABLE, without asking the socket (that costs
// system calls per message):
// - a subscription's socket is handed to its handler; the poll thread takes the
//   first frame of each message itself, and util::readFrame hands that frame to
//   the handler first (util::detail::FirstFrameTaken);
// - a client's socket is also written by the forwarder, so the poll thread moves
//   each reply's frames unchanged to an in-process pair socket, whose other end
//   the handler reads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "tarn/mox/EventsHandler.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

class Relay {
public:
    // The socket connected to the publisher or server, and for a client the
    // pair whose reading end the handler gets. Made on the caller's thread,
    // used on the poll thread only once handed over.
    struct Watch {
        std::shared_ptr<zmq::socket_t> source;
        std::unique_ptr<zmq::socket_t> relay;   // none for a subscription
        std::shared_ptr<zmq::socket_t> socket;  // the handler's end: the source itself for a subscription
        std::weak_ptr<EventsHandler> handler;
        int sourceFd = -1;
        bool pending = true;  // may hold messages that no notification will announce
        bool unread = false;  // a handler may have left a message in its socket
        bool retired = false;
        // A subscription goes with its handler; a client's sockets are closed
        // by its unregistration, which also takes its route and monitor.
        bool closeWithHandler = true;
        // A subscription: the first frame of the message being announced.
        zmq::message_t first;
        bool firstHeld = false;

        void close();
    };

    // Relaying stops early once `stopping` is set.
    Relay(zmq::context_t& context, const std::atomic<bool>& stopping);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Any thread: a subscription to `topicIdFrame` at `endpoint`, not yet
    // watched. Throws tarn::mox::MoxException when it cannot connect.
    std::shared_ptr<Watch> newWatch(const std::string& endpoint, const std::string& topicIdFrame,
                                    std::weak_ptr<EventsHandler> handler);
    // Any thread: a watch over `source`, already connected, not yet watched.
    std::shared_ptr<Watch> newWatch(std::unique_ptr<zmq::socket_t> source, std::weak_ptr<EventsHandler> handler,
                                    bool closeWithHandler);

    // --- poll thread only

    void add(const std::shared_ptr<Watch>& watch);
    // Closes the watch whose handler's end is `socket`, if it is watched.
    void remove(const zmq::socket_t* socket);

    // The watched subscriptions, and whether they changed since last asked.
    const std::vector<std::shared_ptr<Watch>>& watches() const { return watches_; }
    bool takeChanged();

    // Moves the messages that the subscription socket holds to the handler's
    // end, one POLLER_READABLE each, a bounded number per call. True when more
    // may be waiting.
    bool relay(Watch& watch);

    // Closes every subscription; their context can then close.
    void close();

private:
    // A watch over `source`, without the handler's end.
    static std::shared_ptr<Watch> watchOver(std::unique_ptr<zmq::socket_t> source,
                                            std::weak_ptr<EventsHandler> handler);
    bool relayPair(Watch& watch);
    bool announceTaken(Watch& watch);
    bool redeliver(Watch& watch);
    void forget(Watch& watch);
    bool announce(Watch& watch);

    zmq::context_t& context_;
    const std::atomic<bool>& stopping_;
    std::atomic<std::uint64_t> pairCount_{0};
    std::vector<std::shared_ptr<Watch>> watches_;
    bool changed_ = false;
};

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
