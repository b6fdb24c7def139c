#include "tarn/mox/WqlMox.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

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
}  // namespace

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
    }

    ~Loop()
    {
        for (auto& watch : watches_) watch.socket->close();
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
        dealer->set(zmq::sockopt::routing_id, "dealer-" + std::to_string(++dealerCount_));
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

    void addWatch(const std::shared_ptr<zmq::socket_t>& socket, const std::weak_ptr<EventsHandler>& handler)
    {
        watches_.push_back(Watch{socket, handler});
        watchesChanged_ = true;
    }

    void removeWatch(const zmq::socket_t* socket)
    {
        for (auto it = watches_.begin(); it != watches_.end(); ++it) {
            if (it->socket.get() == socket) {
                it->socket->close();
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
    struct Watch {
        std::shared_ptr<zmq::socket_t> socket;
        std::weak_ptr<EventsHandler> handler;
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
    // messages, all pending ones when negative.
    void forward(int budget)
    {
        zmq::message_t frame;
        for (int n = 0; budget < 0 || n < budget; ++n) {
            if (!router_.recv(frame, zmq::recv_flags::dontwait)) return;  // identity
            auto route = routes_.find(frame.to_string());
            zmq::socket_t* pub = route == routes_.end() ? nullptr : route->second;
            while (router_.get(zmq::sockopt::rcvmore)) {
                if (!router_.recv(frame, zmq::recv_flags::dontwait)) break;
                if (pub == nullptr) continue;
                const bool more = frame.more();
                pub->send(frame, more ? zmq::send_flags::sndmore | zmq::send_flags::dontwait
                                      : zmq::send_flags::dontwait);
            }
        }
    }

    void run()
    {
        threadId_ = std::this_thread::get_id();
        std::vector<zmq_pollitem_t> items;
        std::vector<Watch> polled;
        while (!stopping_) {
            if (watchesChanged_ || items.empty()) {
                polled = watches_;
                items.clear();
                items.push_back({nullptr, wakeFd_, ZMQ_POLLIN, 0});
                items.push_back({router_.handle(), 0, ZMQ_POLLIN, 0});
                for (auto& watch : polled) items.push_back({watch.socket->handle(), 0, ZMQ_POLLIN, 0});
                watchesChanged_ = false;
            }
            if (zmq_poll(items.data(), static_cast<int>(items.size()), -1) < 0) {
                if (zmq_errno() == EINTR) continue;
                LOG4CPLUS_ERROR(logger_, "Poll failed: " << zmq_strerror(zmq_errno()));
                return;
            }
            if (items[0].revents & ZMQ_POLLIN) runTasks();
            if (stopping_) return;
            if (items[1].revents & ZMQ_POLLIN) forward(FORWARD_BUDGET);
            for (std::size_t i = 0; i < polled.size() && !stopping_; ++i) {
                if (!(items[i + 2].revents & ZMQ_POLLIN)) continue;
                // A task of this round may have removed (and closed) it.
                if (watchesChanged_ && !isWatched(polled[i].socket.get())) continue;
                readable(polled[i]);
            }
        }
    }

    // One event per message waiting, up to the budget, without polling again.
    void readable(const Watch& watch)
    {
        for (int n = 0; n < READ_BUDGET && !stopping_; ++n) {
            if (!deliver(watch.handler, watch.socket, POLLER_READABLE)) {
                removeWatch(watch.socket.get());
                return;
            }
            if (!(watch.socket->get(zmq::sockopt::events) & ZMQ_POLLIN)) return;
        }
    }

    bool isWatched(const zmq::socket_t* socket) const
    {
        for (auto& watch : watches_) {
            if (watch.socket.get() == socket) return true;
        }
        return false;
    }

    zmq::context_t context_;
    zmq::socket_t router_;
    const std::string routerEndpoint_;
    const int wakeFd_;
    log4cplus::Logger logger_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> dealerCount_{0};

    std::mutex tasksMutex_;
    std::vector<std::function<void()>> tasks_;

    // Poll thread only.
    std::map<std::string, Endpoint> endpoints_;
    std::map<std::string, zmq::socket_t*> routes_;  // dealer identity -> its endpoint's PUB socket
    std::vector<Watch> watches_;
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
    auto socket = std::make_shared<zmq::socket_t>(loop.context(), zmq::socket_type::sub);
    socket->set(zmq::sockopt::linger, 0);
    socket->set(zmq::sockopt::reconnect_ivl, SUB_RECONNECT_MS);
    socket->set(zmq::sockopt::rcvhwm, 0);
    socket->set(zmq::sockopt::subscribe, topicIdFrame);
    const std::string endpoint = "tcp://" + uri.authority();
    try {
        socket->connect(endpoint);
    } catch (const zmq::error_t& e) {
        throw MoxException("Cannot connect wql subscriber to " + endpoint + ": " + e.what());
    }
    // The socket goes to the poll thread only now, with the REGISTERED event.
    loop.post([&loop, socket, handler] {
        if (loop.deliver(handler, socket, REGISTERED)) {
            loop.addWatch(socket, handler);
        } else {
            socket->close();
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
