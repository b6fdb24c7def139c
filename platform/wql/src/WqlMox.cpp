#include "tarn/mox/WqlMox.hpp"

#include <algorithm>
#include <chrono>

#include "EventDelivery.hpp"
#include "PollLoop.hpp"
#include "tarn/mox/util/Properties.hpp"
#include "tarn/mox/util/WqlUri.hpp"

namespace tarn {
namespace mox {

using wqlmox::deliverEvent;
using wqlmox::PollLoop;

namespace {
// Longer would be a busy thread, not a spin.
constexpr std::int64_t MAX_SPIN_MICROS = 1000000;

std::chrono::microseconds pollSpin(const Mox::Properties& properties)
{
    const std::int64_t micros = util::getLongProperty(properties, "wql.poll.spinMicros", WqlMox::POLL_SPIN_MICROS);
    return std::chrono::microseconds(std::clamp<std::int64_t>(micros, 0, MAX_SPIN_MICROS));
}
}  // namespace

WqlMox::WqlMox(const Properties& properties) : loop_(std::make_shared<PollLoop>(pollSpin(properties)))
{
    PollLoop::start(loop_);
}

WqlMox::~WqlMox()
{
    loop_->stop();
}

std::unique_ptr<zmq::socket_t> WqlMox::createDealer()
{
    return loop_->forwarder().createDealer();
}

void WqlMox::registerPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                               std::weak_ptr<EventsHandler> handler, const Properties&)
{
    PollLoop& loop = *loop_;
    // Bound here, so that a refused endpoint is this call's error.
    zmq::socket_t* pub = loop.forwarder().acquire(endpoint);
    loop.tasks().post([&loop, pub, dealerIdentity, handler] {
        loop.forwarder().addRoute(dealerIdentity, pub);
        deliverEvent(handler, nullptr, REGISTERED);
    });
}

void WqlMox::unregisterPublisher(const std::string& endpoint, const std::string& dealerIdentity,
                                 std::weak_ptr<EventsHandler> handler)
{
    PollLoop& loop = *loop_;
    loop.tasks().post([&loop, endpoint, dealerIdentity, handler] {
        loop.forwarder().removePublisher(endpoint, dealerIdentity);
        deliverEvent(handler, nullptr, UNREGISTERED);
    });
}

void WqlMox::registerSubscriber(const Uri& uri, const std::string& topicIdFrame, std::weak_ptr<EventsHandler> handler)
{
    PollLoop& loop = *loop_;
    auto watch = loop.relay().newWatch("tcp://" + uri.authority(), topicIdFrame, std::move(handler));
    // The sockets go to the poll thread only now, with the REGISTERED event.
    loop.tasks().post([&loop, watch] {
        if (deliverEvent(watch->handler, watch->socket, REGISTERED)) {
            loop.relay().add(watch);
        } else {
            watch->close();
        }
    });
}

void WqlMox::unregisterSubscriber(std::shared_ptr<zmq::socket_t> socket, std::weak_ptr<EventsHandler> handler)
{
    PollLoop& loop = *loop_;
    loop.tasks().post([&loop, socket, handler] {
        loop.relay().remove(socket.get());
        deliverEvent(handler, nullptr, UNREGISTERED);
    });
}

void WqlMox::registerClient(const std::string& dealerIdentity, const Uri& uri, std::weak_ptr<EventsHandler> handler,
                            const Properties&)
{
    PollLoop& loop = *loop_;
    util::checkWqlUri(uri, true, false);
    auto server = loop.clients().connect("tcp://" + uri.authority());
    auto link = std::make_shared<wqlmox::ClientLinks::Link>();
    link->dealerIdentity = dealerIdentity;
    link->monitor = std::move(server.monitor);
    link->watch = loop.relay().newWatch(std::move(server.dealer), std::move(handler), false);
    // The sockets go to the poll thread only now, with the REGISTERED event.
    loop.tasks().post([&loop, link] {
        if (deliverEvent(link->watch->handler, link->watch->socket, REGISTERED)) {
            loop.forwarder().addRoute(link->dealerIdentity, link->watch->source.get(), &link->watch->pending);
            loop.relay().add(link->watch);
            loop.clients().add(link);
        } else {
            link->close();
        }
    });
}

void WqlMox::unregisterClient(const std::string& dealerIdentity, std::weak_ptr<EventsHandler> handler,
                              std::shared_ptr<zmq::socket_t> socket)
{
    PollLoop& loop = *loop_;
    loop.tasks().post([&loop, dealerIdentity, handler, socket] {
        loop.forwarder().removeRoute(dealerIdentity);
        if (auto link = loop.clients().remove(socket.get())) {
            // The monitor stops before its socket closes: an event of the
            // closing connection sent to a monitor that nobody reads any more
            // would block ZeroMQ's I/O thread, and every socket of the instance.
            link->close();
            loop.relay().remove(socket.get());
        }
        deliverEvent(handler, nullptr, UNREGISTERED);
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
