/*
 * Answers requests on one thread that owns a ROUTER socket. Each round of run() reads a bounded
 * batch, passes each request to the service registered under its topic id, runs the queued
 * continuations, and sleeps in poll() on the socket and an eventfd. Other threads reach the loop
 * only through the pool, the stopping flag and that eventfd; the service map has its own mutex.
 * create() must be used to obtain a server, since the handle it returns stops the thread when its
 * last owner lets go.
 */
#include "tarn/mox/rr/WqlServer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/rr/ServerContext.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace tarn {
namespace mox {
namespace rr {

namespace {

// Requests read per round before the queued reply continuations get their turn.
constexpr int READ_BUDGET = 256;
constexpr auto DONTWAIT = zmq::recv_flags::dontwait;

std::string endpointOf(const Uri& uri)
{
    util::checkWqlUri(uri, false, false);
    return "tcp://" + uri.authority();
}

bool fitsProtobuf(std::size_t size)
{
    return size <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

std::shared_ptr<WqlServer> WqlServer::create(const std::shared_ptr<Mox>& mox, const Uri& uri)
{
    // This first owner group is the one shared_from_this() refers to, also after the handle below
    // is made with a count of its own. The thread's reference therefore does not keep the handle
    // alive, and dropping the handle can stop the server.
    auto server = std::make_shared<WqlServer>(Private{}, mox, uri);
    server->start();
    // The thread holds the server while it runs; the handle's owners decide
    // when it stops.
    return std::shared_ptr<WqlServer>(server.get(), [server](WqlServer*) mutable {
        server->stop();
        server.reset();
    });
}

WqlServer::WqlServer(Private, const std::shared_ptr<Mox>& mox, const Uri& uri)
    : mox_(mox),
      endpoint_(endpointOf(uri)),
      logger_(log4cplus::Logger::getInstance("qar.mox.wql.server")),
      dropLog_(logger_, "dropped requests"),
      context_(1)
{
    // Made before the pool, whose wake-up function copies the descriptor's number.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw MoxException(std::string("Cannot create wql server wake-up: ") + std::strerror(errno));
    pool_ = std::make_shared<detail::pollable_thread_pool>([fd = wakeFd_] {
        const std::uint64_t one = 1;
        // A full counter already wakes the thread.
        (void)::write(fd, &one, sizeof one);
    });
    // A constructor that throws gets no destructor call, so the handler below must close the
    // eventfd itself. Binding here makes a refused endpoint an error of the creating call.
    try {
        router_ = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::router);
        // Unsent replies are discarded on close; otherwise they could hold up the end of the
        // context.
        router_->set(zmq::sockopt::linger, 0);
        // Nothing is dropped for want of room, as on the clients' side.
        router_->set(zmq::sockopt::sndhwm, 0);
        router_->set(zmq::sockopt::rcvhwm, 0);
        router_->bind(endpoint_);
        routerFd_ = router_->get(zmq::sockopt::fd);
    } catch (const zmq::error_t& e) {
        router_.reset();
        ::close(wakeFd_);
        throw MoxException("Cannot bind wql server endpoint " + endpoint_ + ": " + e.what());
    }
    LOG4CPLUS_TRACE(logger_, "WqlServer bound at " << endpoint_);
}

WqlServer::~WqlServer()
{
    stopping_ = true;
    // False when start() never ran or stop() has already joined or detached the thread.
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();  // the last owner let go on the thread, which has left its loop
        } else {
            wake();
            thread_.join();
        }
    }
    // Does nothing after run(), which closes the socket itself. For a server never started it must
    // come before the context is destroyed, which waits for open sockets.
    router_.reset();
    ::close(wakeFd_);
}

void WqlServer::start()
{
    // The thread's own reference keeps the object alive until run() returns, even when stop() was
    // called on this thread and could not join.
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

void WqlServer::stop()
{
    // Only the first call does the work; a later one returns at once, without waiting for the
    // thread to end.
    if (stopping_.exchange(true)) return;
    wake();
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // ends when the work in hand returns
    } else {
        thread_.join();
    }
}

void WqlServer::wake()
{
    const std::uint64_t one = 1;
    (void)::write(wakeFd_, &one, sizeof one);
}

void WqlServer::registerService(const std::string& name, const std::shared_ptr<RrEntity>& service,
                                const std::string& libraryName, const std::string& typeName)
{
    // Unchecked cast: the function found must have exactly the RegisterService signature.
    auto* entry = reinterpret_cast<entry::wql::RegisterService*>(
        findEntryPoint("wql", libraryName, entry::SERVER_REGISTER_SERVICE, typeName));
    entry(*this, service, name, nullptr, mox_);
}

void WqlServer::registerService(const std::string& name, std::shared_ptr<WqlRrEntity>& service)
{
    if (!service) throw MoxException("No service given for " + name);
    const std::uint32_t topicId = util::topicNameHash(name);
    std::shared_ptr<WqlRrEntity> replaced;
    std::lock_guard<std::mutex> lock(servicesMutex_);
    auto& slot = services_[topicId];
    // Two names can hash to one topic id, and requests carry only the id. The same name replaces
    // its service, while a different name with that id is refused and the first stays.
    if (slot.second && slot.first != name) {
        throw MoxException("Service name " + name + " has the topic id of the service " + slot.first +
                           " already registered");
    }
    replaced = std::move(slot.second);  // released after the lock
    slot = {name, service};
    LOG4CPLUS_TRACE(logger_, "WqlServer registered service " << name << " topicIdHash:" << topicId);
}

void WqlServer::unregisterService(const std::string& name)
{
    // Outlives the locked block, so that the service's destructor, if this was its last owner,
    // runs with the mutex free.
    std::shared_ptr<WqlRrEntity> removed;
    {
        std::lock_guard<std::mutex> lock(servicesMutex_);
        auto it = services_.find(util::topicNameHash(name));
        // A different name with the same hash must not remove this service.
        if (it == services_.end() || it->second.first != name) return;
        removed = std::move(it->second.second);
        services_.erase(it);
    }
}

std::shared_ptr<WqlRrEntity> WqlServer::findService(const std::string& name)
{
    std::lock_guard<std::mutex> lock(servicesMutex_);
    auto it = services_.find(util::topicNameHash(name));
    return it == services_.end() || it->second.first != name ? nullptr : it->second.second;
}

std::shared_ptr<WqlRrEntity> WqlServer::serviceFor(std::uint32_t topicId)
{
    std::lock_guard<std::mutex> lock(servicesMutex_);
    auto it = services_.find(topicId);
    // The returned copy keeps the service alive through the request even if it is unregistered
    // meanwhile.
    return it == services_.end() ? nullptr : it->second.second;
}

void WqlServer::sendReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                          const std::string& route3, const std::string& reply)
{
    constexpr auto MORE = zmq::send_flags::sndmore;
    // The ROUTER uses up this first frame to choose the peer; the client receives the other three
    // as one message.
    socket.send(zmq::buffer(route1), MORE);
    socket.send(zmq::buffer(route2), MORE);
    socket.send(zmq::buffer(route3), MORE);
    socket.send(zmq::buffer(reply), zmq::send_flags::none);
}

void WqlServer::sendBareReply(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                              const std::string& route3, wql::rr::CompletionCode code, const std::string* message)
{
    wql::rr::ReplyHeader header;
    header.set_code(code);
    if (message != nullptr) header.set_message(*message);
    sendReply(socket, route1, route2, route3, header.SerializeAsString());
}

void WqlServer::run()
{
    pool_->attachThread();
    try {
        // With 300 requests waiting, the first round reads 256 and runs the continuations; the
        // socket still reports input, so the next round reads the other 44 without sleeping.
        while (!stopping_) {
            readRequests();
            while (!stopping_ && pool_->try_executing_one()) {
            }
            if (stopping_) break;
            // Sending may have taken the descriptor's edge: ask the socket itself.
            if (router_->get(zmq::sockopt::events) & ZMQ_POLLIN) continue;
            // ZeroMQ's descriptor signals changes, not waiting messages, so sleeping is right only
            // after the check above. There is no timeout: stop() depends on its write to the
            // eventfd.
            pollfd fds[] = {{routerFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                LOG4CPLUS_ERROR(logger_, "WqlServer poll failed: " << std::strerror(errno));
                break;
            }
            // Unless the counter is reset, poll() would return at once in every later round. After
            // EINTR both revents are still 0 and the loop simply goes round.
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)::read(wakeFd_, &count, sizeof count);
            }
        }
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(logger_, "WqlServer stopped: " << e.what());
    }
    // Replies of requests still in hand are dropped with the socket.
    pool_->close();
    pool_->clear();
    ServerContextProvider::setInstance<std::string>(nullptr);
    // Closed on the thread that used it, after the continuations left in the queue are gone.
    router_.reset();
}

void WqlServer::readRequests()
{
    for (int n = 0; n < READ_BUDGET && !stopping_; ++n) {
        zmq::message_t peer;
        // Outside the try: an error of the socket itself ends run(), while a failure in one
        // request is logged and the next is read.
        if (!router_->recv(peer, DONTWAIT)) return;
        try {
            serveOne(peer);
        } catch (const std::exception& e) {
            dropLog_.log(log4cplus::ERROR_LOG_LEVEL, std::string("WqlServer failed to serve a request: ") + e.what());
        }
        // Whatever serveOne() left unread goes, on its early returns too, so the next recv starts
        // at a peer frame.
        util::discardFrames(*router_);
    }
}

void WqlServer::serveOne(zmq::message_t& peer)
{
    if (!peer.more()) return;
    zmq::message_t topic;
    if (!router_->recv(topic, DONTWAIT)) return;
    if (topic.size() < util::FRAME0_SIZE) {
        dropLog_.log(log4cplus::WARN_LOG_LEVEL,
                     "WqlServer dropped a message whose topic frame has " + std::to_string(topic.size()) + " bytes");
        return;
    }
    const std::string topicFrame = topic.to_string();
    const std::uint32_t version = util::getFrame0Version(topicFrame);
    if (version != WqlMox::WQL_VERSION) {
        dropLog_.log(log4cplus::WARN_LOG_LEVEL,
                     "WqlServer dropped a message of protocol version " + std::to_string(version));
        return;
    }
    if (!topic.more()) {
        dropLog_.log(log4cplus::WARN_LOG_LEVEL, "WqlServer dropped a message without header");
        return;
    }
    zmq::message_t headerFrame;
    if (!router_->recv(headerFrame, DONTWAIT)) return;
    if (!headerFrame.more() && headerFrame.size() == 0) return;  // a heartbeat
    wql::rr::WqlHeader header;
    // The size is tested first because the parser takes an int, and a larger size would not
    // survive the cast.
    if (!fitsProtobuf(headerFrame.size()) ||
        !header.ParseFromArray(headerFrame.data(), static_cast<int>(headerFrame.size()))) {
        dropLog_.log(log4cplus::WARN_LOG_LEVEL, "WqlServer dropped a message whose header does not parse");
        return;
    }

    const std::uint32_t topicId = util::getFrame0TopicId(topicFrame);
    wql::rr::WqlHeader replyHeader;
    // Echoed only if the request had one: sequence 7 comes back as 7, and a request without it
    // gets a header without it.
    if (header.has_sampleseq()) replyHeader.set_sampleseq(header.sampleseq());
    const std::string route1 = peer.to_string();
    // Equals the first eight bytes of the request's topic frame, as the version was checked; extra
    // bytes are not echoed.
    const std::string route2 = util::createFrame0(topicId);
    const std::string route3 = replyHeader.SerializeAsString();

    auto service = serviceFor(topicId);
    if (!service) {
        sendBareReply(*router_, route1, route2, route3, wql::rr::NO_SUCH_METHOD, nullptr);
        return;
    }
    std::string failure;
    try {
        // Frames after the header are still unread in the router here.
        service->processRequest(*router_, route1, route2, route3, header);
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown";
    }
    // A command that threw instead of returning its future: its client must
    // not wait for a reply that no continuation will send.
    LOG4CPLUS_ERROR(logger_, "Service " << service->serviceName() << " failed: " << failure);
    sendBareReply(*router_, route1, route2, route3, wql::rr::UNHANDLED_EXCEPTION, &failure);
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
