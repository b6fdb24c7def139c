#pragma once
// The wql middleware (stand-in): one ZeroMQ context and one poll thread per
// instance. Every event handler runs on the poll thread, never inside the
// register call that caused it.
//
// Topology: each dealer from createDealer connects to an in-process ROUTER of
// the instance; a registered publisher's dealer is routed to the PUB socket
// bound at its endpoint (one per endpoint, shared by the publishers of the
// process), to which the poll thread forwards each message unchanged. For a
// subscriber the poll thread reads a SUB socket connected to its URI's
// authority and subscribed to its topic frame, and moves each message unchanged
// to the socket that the subscriber's handler reads. A registered client's
// dealer is routed to a dealer of the instance connected to its server's
// endpoint; the poll thread forwards the client's messages to it unchanged and
// moves the replies that come back to the socket that the client's handler
// reads (see ClientLinks for the connection events and heartbeats).

#include <cstdint>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {

namespace wqlmox {
class PollLoop;
}

class WqlMox : public Mox {
public:
    // Protocol version carried by every topic frame.
    static constexpr std::uint32_t WQL_VERSION = 1;

    // "wql.poll.spinMicros" (default POLL_SPIN_MICROS: off): how long the poll
    // thread keeps polling without sleeping after its last message, so that
    // the next one is not delayed by a wake-up. It costs up to a core's time
    // for that long after each message, none when idle, and pays only where
    // cores are free: on a busy machine it takes time from the threads that
    // carry the messages. Throws tarn::mox::MoxException for a value that is
    // not a number.
    explicit WqlMox(const Properties& properties = {});
    ~WqlMox() override;

    static constexpr std::int64_t POLL_SPIN_MICROS = 0;
    WqlMox(const WqlMox&) = delete;
    WqlMox& operator=(const WqlMox&) = delete;

    // A new dealer socket, connected to this instance, owned by the caller.
    virtual std::unique_ptr<zmq::socket_t> createDealer();

    // Register and unregister calls never wait for the poll thread: they hand
    // it the work and return, so that a handler keeping the poll thread busy
    // delays only the events, and an entity's own registration wait decides.
    // A registration that runs after its handler is gone delivers nothing: a
    // subscription is closed at once, a publisher's route goes with the
    // unregistration that follows it.

    // Binds `endpoint` ("tcp://host:port") unless this process already did;
    // throws tarn::mox::MoxException when it cannot (for example when another
    // process holds it). REGISTERED follows on the poll thread.
    virtual void registerPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                                   std::weak_ptr<EventsHandler> handler, const Properties& properties);
    // UNREGISTERED follows unless `handler` is empty. Messages the dealer sent
    // before are forwarded first.
    virtual void unregisterPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                                     std::weak_ptr<EventsHandler> handler);

    // REGISTERED follows with the subscription socket, then one
    // POLLER_READABLE per message it holds (again while one is left unread).
    // Throws tarn::mox::MoxException when the socket cannot connect to the
    // URI's authority.
    virtual void registerSubscriber(const Uri& uri, const std::string& topicIdFrame,
                                    std::weak_ptr<EventsHandler> handler);
    // The socket is closed on the poll thread; UNREGISTERED follows unless
    // `handler` is empty.
    virtual void unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler);

    // Request/reply clients, "wql.rr://<host>:<port>/<service>": the dealer
    // `dealerIdentity` (from createDealer) is routed to a connection to the
    // server at <host>:<port>. REGISTERED follows with the socket that the
    // replies arrive on, then one POLLER_READABLE per reply, CONNECTED and
    // DISCONNECTED as the server is reached and lost, and HEARTBEAT_REQUEST
    // every second. Throws tarn::mox::MoxException for a URI that a client
    // cannot use or an endpoint that cannot be connected to.
    virtual void registerClient(const std::string& dealerIdentity, const Uri& uri, std::weak_ptr<EventsHandler> handler,
                                const Properties& properties);
    // What the dealer sent before still goes out; the connection and `socket`
    // are closed on the poll thread, and UNREGISTERED follows unless `handler`
    // is empty.
    virtual void unregisterClient(const std::string& dealerIdentity, std::weak_ptr<EventsHandler> handler,
                                  std::shared_ptr<zmq::socket_t> socket);

    // True on the poll thread, where waiting for an event would never end.
    bool onPollThread() const;

    zmq::context_t& context();

    // The wql entry points take the middleware instance last.
    void* createPublisher(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                          const QoSList& qos, const Properties& properties) override;
    void* createSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                           const QoSList& qos, const Properties& properties) override;
    void* createMrvSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                              const QoSList& qos, const Properties& properties) override;
    void* createClient(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                       const std::vector<std::shared_ptr<rr::qos::QoS>>& qos, const Properties& properties) override;
    // A tarn::mox::rr::WqlServer bound at the URI's endpoint ("wql.rr://<host>:<port>",
    // a path is allowed and ignored), with a thread of its own.
    std::shared_ptr<rr::Server> createServer(const Uri& uri) override;

protected:
    std::string flavour() const override;

private:
    // Shared with the poll thread, which may outlive this object when the last
    // owner lets go of it inside an event handler.
    std::shared_ptr<wqlmox::PollLoop> loop_;
};

}  // namespace mox
}  // namespace tarn
