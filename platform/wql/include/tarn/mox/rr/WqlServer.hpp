#pragma once
// The wql request/reply server (stand-in): a ROUTER bound at the endpoint of
// its URI, read by a thread of its own, which also runs the reply
// continuations of the pool (so that only that thread uses the socket). It is
// apart from the instance's pub/sub poll thread: a service that calls a
// client of the same process does not block its own replies.
//
// Each request is the client's three frames behind the ROUTER's peer
// identity. Its topic frame names the service: the topicNameHash of the name
// a service was registered under, which is what a client computes from the
// path of its URI. A message of two frames whose second is empty is a client's
// heartbeat and is not answered; the connection's liveness is ZeroMQ's own
// heartbeats, which the ROUTER answers itself.
//
// Owned through the handle that create() returns: dropping its last copy
// stops the thread; the server goes when nothing else holds it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "mox/utility/RateLimitedLog.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/rr/Server.hpp"
#include "tarn/mox/rr/WqlRrEntity.hpp"
#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {

class WqlServer : public Server, public std::enable_shared_from_this<WqlServer> {
public:
    // Binds "wql.rr://<host>:<port>[/<anything>]" and starts serving; `mox`
    // is the instance that the services' server contexts name. Throws
    // tarn::mox::MoxException for a URI a server cannot use or an endpoint it
    // cannot bind.
    static std::shared_ptr<WqlServer> create(const std::shared_ptr<Mox>& mox, const Uri& uri);

    ~WqlServer() override;
    WqlServer(const WqlServer&) = delete;
    WqlServer& operator=(const WqlServer&) = delete;

    // Through the binding library's registration entry point.
    void registerService(const std::string& name, const std::shared_ptr<RrEntity>& service,
                         const std::string& libraryName, const std::string& typeName) override;
    void unregisterService(const std::string& name) override;

    // Keeps `service` and hands it the requests whose topic frame names `name`.
    // Throws tarn::mox::MoxException for a name whose topic id is that of
    // another name already registered.
    void registerService(const std::string& name, std::shared_ptr<WqlRrEntity>& service);
    // The service registered under `name`, null when there is none.
    std::shared_ptr<WqlRrEntity> findService(const std::string& name);

    // On the server's thread: the reply frames to the client that `route1`
    // to `route3` came from, `reply` last.
    void sendReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                   const std::string& route3, const std::string& reply);
    // A bare ReplyHeader, for requests that reach no service's own reply.
    void sendBareReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                       const std::string& route3, wql::rr::CompletionCode code, const std::string* message);

    // The executor of the reply continuations; shared, because a continuation
    // may be attached after the server is gone.
    const std::shared_ptr<detail::pollable_thread_pool>& pool() const { return pool_; }
    // The socket of the server's thread; null once it has stopped.
    zmq::socket_t* socket() { return router_.get(); }

    // Stops the thread (waits for it unless called on it); idempotent.
    void stop();

    const std::shared_ptr<Mox>& getMox() const { return mox_; }
    const std::string& endpoint() const { return endpoint_; }

private:
    struct Private {};

public:
    WqlServer(Private, const std::shared_ptr<Mox>& mox, const Uri& uri);

private:
    void start();
    void run();
    void readRequests();
    void serveOne(zmq::message_t& peer);
    void wake();
    std::shared_ptr<WqlRrEntity> serviceFor(std::uint32_t topicId);

    const std::shared_ptr<Mox> mox_;
    const std::string endpoint_;
    log4cplus::Logger logger_;
    // The lines of dropped requests: a peer must not flood the log.
    RateLimitedLog dropLog_;
    zmq::context_t context_;
    std::unique_ptr<zmq::socket_t> router_;
    int routerFd_ = -1;
    int wakeFd_ = -1;
    std::shared_ptr<detail::pollable_thread_pool> pool_;

    std::mutex servicesMutex_;
    std::map<std::uint32_t, std::pair<std::string, std::shared_ptr<WqlRrEntity>>> services_;

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
