#include "tarn/mox/WqlMox.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "FramesRead.hpp"
#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {

namespace {
// Sent messages still in a closing PUB socket get this long to leave.
constexpr int PUB_LINGER_MS = 1000;
// Subscribers that start before their publisher retry the connection this often.
constexpr int SUB_RECONNECT_MS = 10;
// Dealer messages forwarded per loop round, so that subscribers are not starved.
constexpr int FORWARD_BUDGET = 256;
// Samples handed to one subscriber per loop round before the others get a turn.
constexpr int READ_BUDGET = 64;

constexpr auto DONTWAIT = zmq::recv_flags::dontwait;

// Sends without ever blocking: the sockets it is used on have no high-water mark.
void sendFrame(zmq::socket_t& socket, zmq::message_t& frame, bool more)
{
    socket.send(frame, more ? zmq::send_flags::sndmore | zmq::send_flags::dontwait : zmq::send_flags::dontwait);
}

// Moves the frames after the one just received from `from` (`more` is its
// flag) to `to` unchanged, or drops them when `to` is null.
void moveRest(zmq::socket_t& from, bool more, zmq::socket_t* to)
{
    zmq::message_t frame;
    while (more) {
        if (!from.recv(frame, DONTWAIT)) return;  // a message arrives whole: not expected
        more = frame.more();
        if (to != nullptr) sendFrame(*to, frame, more);
    }
}
}  // namespace

// The poll thread waits on the sockets' notification descriptors (ZMQ_FD)
// with poll(2) and reads each socket until it would block, so that a busy
// socket costs no system call per message. zmq_poll and ZMQ_EVENTS would cost
// several per message.
//
// A subscription socket is never handed to its handler: the poll thread reads
// each message from it, moves the frames unchanged to an in-process pair
// socket and reports POLLER_READABLE, and the handler reads the pair's other
// end. The poll thread so knows that the handler's socket holds a message
// without asking it.
class WqlMox::Loop {
public:
    Loop()
        : router_(context_, zmq::socket_type::router),
          routerEndpoint_("inproc://wqlmox-router-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))),
          wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          logger_(log4cplus::Logger::getInstance("qar.mox.wql.middleware"))
    {
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        router_.set(zmq::sockopt::linger, 0);
        router_.bind(routerEndpoint_);
        routerFd_ = router_.get(zmq::sockopt::fd);
    }

    ~Loop()
    {
        // Closing the context waits for every socket: those of tasks that never
        // ran go first.
        tasks_.clear();
        for (auto& watch : watches_) watch->close();
        watches_.clear();
        endpoints_.clear();
        router_.close();
        context_.close();
        ::close(wakeFd_);
    }

    static void start(const std::shared_ptr<Loop>& loop)
    {
        // The thread keeps the loop alive until it has left run().
        loop->thread_ = std::thread([self = loop] { self->run(); });
    }

    void stop()
    {
        stopping_ = true;
        wake();
        if (onLoopThread()) {
            thread_.detach();
        } else if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool onLoopThread() const { return std::this_thread::get_id() == threadId_.load(); }

    zmq::context_t& context() { return context_; }

    std::unique_ptr<zmq::socket_t> createDealer()
    {
        auto dealer = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::dealer);
        dealer->set(zmq::sockopt::routing_id, "dealer-" + std::to_string(++socketCount_));
        dealer->set(zmq::sockopt::linger, PUB_LINGER_MS);
        dealer->connect(routerEndpoint_);
        return dealer;
    }

    // Runs `task` on the poll thread and waits for it; its exception reaches the caller.
    void call(const std::function<void()>& task)
    {
        if (onLoopThread()) {
            task();
            return;
        }
        std::promise<void> done;
        auto result = done.get_future();
        post([&] {
            try {
                task();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        result.get();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(tasksMutex_);
            tasks_.push_back(std::move(task));
        }
        wake();
    }

    // A subscription: the socket connected to the publisher and the pair whose
    // reading end the handler gets. Made on the caller's thread, used on the
    // poll thread only once handed over.
    struct Watch {
        std::unique_ptr<zmq::socket_t> source;
        std::unique_ptr<zmq::socket_t> relay;
        std::shared_ptr<zmq::socket_t> socket;  // the handler's end
        std::weak_ptr<EventsHandler> handler;
        int sourceFd = -1;
        bool pending = true;  // may hold messages that no notification will announce
        bool unread = false;  // a handler may have left a message in its socket
        bool retired = false;

        void close()
        {
            retired = true;
            source->close();
            relay->close();
            socket->close();
        }
    };

    std::shared_ptr<Watch> newWatch(const std::string& endpoint, const std::string& topicIdFrame)
    {
        auto watch = std::make_shared<Watch>();
        watch->source = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::sub);
        auto& source = *watch->source;
        source.set(zmq::sockopt::linger, 0);
        source.set(zmq::sockopt::reconnect_ivl, SUB_RECONNECT_MS);
        source.set(zmq::sockopt::rcvhwm, 0);
        source.set(zmq::sockopt::subscribe, topicIdFrame);
        try {
            source.connect(endpoint);
        } catch (const zmq::error_t& e) {
            throw MoxException("Cannot connect wql subscriber to " + endpoint + ": " + e.what());
        }
        watch->sourceFd = source.get(zmq::sockopt::fd);

        const std::string pair = "inproc://wqlmox-pair-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) +
                                 "-" + std::to_string(++socketCount_);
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

    // --- poll thread only below

    void addPublisher(const std::string& endpoint, const std::string& identity)
    {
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
            found = endpoints_.emplace(endpoint, Endpoint{std::move(pub), 0}).first;
        }
        ++found->second.publishers;
        routes_[identity] = found->second.pub.get();
    }

    void removePublisher(const std::string& endpoint, const std::string& identity)
    {
        forward(-1);  // what the dealer sent before leaving still goes out
        if (routes_.erase(identity) == 0) return;
        auto found = endpoints_.find(endpoint);
        if (found != endpoints_.end() && --found->second.publishers == 0) endpoints_.erase(found);
    }

    void addWatch(const std::shared_ptr<Watch>& watch)
    {
        watches_.push_back(watch);
        watchesChanged_ = true;
    }

    void removeWatch(const zmq::socket_t* socket)
    {
        for (auto it = watches_.begin(); it != watches_.end(); ++it) {
            if ((*it)->socket.get() == socket) {
                (*it)->close();
                watches_.erase(it);
                watchesChanged_ = true;
                return;
            }
        }
    }

    // Calls the handler if it still lives; false when it is gone.
    bool deliver(const std::weak_ptr<EventsHandler>& handler, std::shared_ptr<zmq::socket_t> socket,
                 WqlMoxEvent event)
    {
        auto target = handler.lock();
        if (!target) return false;
        try {
            target->events(socket, event);
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger_, "Event handler failed on event " << event << ": " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(logger_, "Event handler failed on event " << event);
        }
        return true;
    }

private:
    struct Endpoint {
        std::unique_ptr<zmq::socket_t> pub;
        int publishers;
    };

    void wake()
    {
        const std::uint64_t one = 1;
        // A full counter already means "wake up": nothing is lost when this fails.
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }

    void runTasks()
    {
        std::uint64_t count;
        [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(tasksMutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            if (stopping_) return;
            try {
                task();
            } catch (const std::exception& e) {
                LOG4CPLUS_ERROR(logger_, "Middleware task failed: " << e.what());
            }
        }
    }

    // Forwards dealer messages to their PUB socket unchanged; at most `budget`
    // messages, all pending ones when negative. True when the budget ran out
    // before the router was empty.
    bool forward(int budget)
    {
        zmq::message_t frame;
        for (int n = 0; budget < 0 || n < budget; ++n) {
            if (!router_.recv(frame, DONTWAIT)) return false;  // identity
            const auto route = routes_.find(std::string_view(static_cast<const char*>(frame.data()), frame.size()));
            moveRest(router_, frame.more(), route == routes_.end() ? nullptr : route->second);
        }
        return true;
    }

    // Moves the messages that the subscription socket holds to the handler's
    // end, one POLLER_READABLE each; at most READ_BUDGET of them. True when
    // more may be waiting.
    bool relay(Watch& watch)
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
    // calls, and leaves its pipe asleep so that the next message costs more:
    // it is done only when a handler did not read through util::readFrame.
    bool redeliver(Watch& watch)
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
    bool announce(Watch& watch)
    {
        if (watch.retired) return false;
        const std::uint64_t read = util::detail::framesReadOnThisThread();
        if (deliver(watch.handler, watch.socket, POLLER_READABLE)) {
            if (util::detail::framesReadOnThisThread() == read) watch.unread = true;
            return !watch.retired;
        }
        removeWatch(watch.socket.get());
        return false;
    }

    void run()
    {
        threadId_ = std::this_thread::get_id();
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<Watch>> polled;
        bool routerPending = true;  // the router may hold messages that no notification announces
        bool watchPending = false;
        while (!stopping_) {
            if (watchesChanged_ || fds.empty()) {
                polled = watches_;
                fds.clear();
                fds.push_back({wakeFd_, POLLIN, 0});
                fds.push_back({routerFd_, POLLIN, 0});
                for (auto& watch : polled) {
                    fds.push_back({watch->sourceFd, POLLIN, 0});
                    watchPending = watchPending || watch->pending;
                }
                watchesChanged_ = false;
            }
            if (::poll(fds.data(), fds.size(), routerPending || watchPending ? 0 : -1) < 0) {
                if (errno == EINTR) continue;
                LOG4CPLUS_ERROR(logger_, "Poll failed: " << std::strerror(errno));
                return;
            }
            // A descriptor only says that its socket has news; each socket is
            // read until it would block, which also rearms its descriptor.
            if (fds[0].revents & POLLIN) runTasks();
            if (stopping_) return;
            if ((fds[1].revents & POLLIN) || routerPending) routerPending = forward(FORWARD_BUDGET);
            watchPending = false;
            for (std::size_t i = 0; i < polled.size() && !stopping_; ++i) {
                Watch& watch = *polled[i];
                if (watch.retired || (!(fds[i + 2].revents & POLLIN) && !watch.pending)) continue;
                watchPending = relay(watch) || watchPending;
            }
        }
    }

    zmq::context_t context_;
    zmq::socket_t router_;
    const std::string routerEndpoint_;
    int routerFd_ = -1;
    const int wakeFd_;
    log4cplus::Logger logger_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> socketCount_{0};

    std::mutex tasksMutex_;
    std::vector<std::function<void()>> tasks_;

    // Poll thread only.
    std::map<std::string, Endpoint> endpoints_;
    std::map<std::string, zmq::socket_t*, std::less<>> routes_;  // dealer identity -> its endpoint's PUB socket
    std::vector<std::shared_ptr<Watch>> watches_;
    bool watchesChanged_ = false;
};

WqlMox::WqlMox() : loop_(std::make_shared<Loop>())
{
    Loop::start(loop_);
}

WqlMox::~WqlMox()
{
    loop_->stop();
}

std::unique_ptr<zmq::socket_t> WqlMox::createDealer()
{
    return loop_->createDealer();
}

void WqlMox::registerPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                               std::weak_ptr<EventsHandler> handler, const Properties&)
{
    Loop& loop = *loop_;
    loop.call([&] { loop.addPublisher(endpoint, dealerIdentity); });
    loop.post([&loop, handler] { loop.deliver(handler, nullptr, REGISTERED); });
}

void WqlMox::unregisterPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                                 std::weak_ptr<EventsHandler> handler)
{
    Loop& loop = *loop_;
    loop.post([&loop, endpoint, dealerIdentity, handler] {
        loop.removePublisher(endpoint, dealerIdentity);
        loop.deliver(handler, nullptr, UNREGISTERED);
    });
}

void WqlMox::registerSubscriber(const Uri& uri, const std::string& topicIdFrame, std::weak_ptr<EventsHandler> handler)
{
    Loop& loop = *loop_;
    auto watch = loop.newWatch("tcp://" + uri.authority(), topicIdFrame);
    watch->handler = handler;
    // The sockets go to the poll thread only now, with the REGISTERED event.
    loop.post([&loop, watch] {
        if (loop.deliver(watch->handler, watch->socket, REGISTERED)) {
            loop.addWatch(watch);
        } else {
            watch->close();
        }
    });
}

void WqlMox::unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler)
{
    Loop& loop = *loop_;
    loop.post([&loop, socket, handler] {
        loop.removeWatch(socket.get());
        loop.deliver(handler, nullptr, UNREGISTERED);
    });
}

bool WqlMox::onPollThread() const
{
    return loop_->onLoopThread();
}

zmq::context_t& WqlMox::context()
{
    return loop_->context();
}

}  // namespace mox
}  // namespace tarn
