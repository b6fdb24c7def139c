#pragma once
// The server side of a command service over wql, written once for every
// service. Service (generated per service) names the service interface, the
// request, return and reply messages, the type hash, and dispatches a call to
// the command it selects.
//
// processRequest checks and decodes a request, installs the server context,
// calls the command on the server's thread and attaches the reply
// continuation to the future it returns; the continuation answers on the
// server's thread once the future completes. A continuation holds only what
// it needs to answer (the server weakly, copies of the routing strings, the
// span): neither the adapter nor the service, which may be unregistered, nor
// the server, which may stop, while their replies are outstanding.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/thread/futures/future_error.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/MoxException.hpp"
#include "mox/rr/ServerContextWql.hpp"
#include "mox/rr/detail/ReplyExecutor.hpp"
#include "mox/rr/detail/RequestDecoding.hpp"
#include "mox/wql/ProtobufLog.hpp"
#include "opentelemetry/trace/Span.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/future.hpp"
#include "tarn/mox/rr/ServerContext.hpp"
#include "tarn/mox/rr/WqlRrEntity.hpp"
#include "tarn/mox/rr/WqlServer.hpp"
#include "tarn/mox/util/Tracing.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {

// The routing strings of one request, handed back unchanged with its reply.
struct ReplyRoute {
    std::string route1;
    std::string route2;
    std::string route3;
};

template <typename Service>
class ServiceAdapter : public virtual WqlRrEntity {
public:
    using Interface = typename Service::Interface;
    using Request = typename Service::Request;
    using Return = typename Service::Return;
    using Reply = typename Service::Reply;
    using SpanPtr = util::tracing::SpanPtr;

    ServiceAdapter(WqlServer& server, std::shared_ptr<Interface> impl, std::string name, std::shared_ptr<Mox> mox)
        : server_(server.weak_from_this()),
          impl_(std::move(impl)),
          name_(std::move(name)),
          mox_(std::move(mox)),
          executor_(std::make_shared<detail::ReplyExecutor>(server.pool()))
    {
        util::routeProtobufLog();
    }

    std::string serviceName() const override { return name_; }
    std::string serviceDescription() const override { return Interface::serviceDescription(); }

    void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                        const std::string& route3, const wql::rr::WqlHeader& header) override
    {
        const auto held = server_.lock();  // alive while its thread calls this
        if (!held) throw IllegalStateException("Service " + name_ + " has no server");
        WqlServer& server = *held;
        detail::RequestVerdict verdict = detail::checkRequest<Service>(header, util::getSocketHasRcvMore(socket));
        Request request;
        if (verdict == detail::RequestVerdict::DECODED) {
            zmq::message_t frame;
            (void)socket.recv(frame, zmq::recv_flags::dontwait);  // would-block leaves it empty: no request
            verdict = detail::decodeRequest(frame.data(), frame.size(), request);
        }
        switch (verdict) {
        case detail::RequestVerdict::MISSING_FRAME:
            sendError(server, socket, {route1, route2, route3}, wql::rr::INVALID_REQUEST, "missing request frame");
            return;
        case detail::RequestVerdict::TYPE_HASH_MISMATCH:
            sendError(server, socket, {route1, route2, route3}, wql::rr::TYPE_HASH_MISMATCH, "type hash mismatch");
            return;
        case detail::RequestVerdict::UNPARSABLE:
            sendError(server, socket, {route1, route2, route3}, wql::rr::INVALID_REQUEST,
                      "Invalid Request: Request parsing failed");
            return;
        case detail::RequestVerdict::DECODED:
            break;
        }
        Dispatch dispatch{*this, header, route1, route2, route3};
        if (!Service::dispatch(*request.mutable_data(), *impl_, dispatch)) {
            sendError(server, socket, {route1, route2, route3}, wql::rr::NO_SUCH_METHOD, nullptr);
        }
    }

    // --- the reply operations, on the server's thread

    static void sendReply(WqlServer& server, zmq::socket_t& socket, const ReplyRoute& route,
                          std::unique_ptr<wql::rr::ReplyHeader> header, std::unique_ptr<Return> data)
    {
        Reply reply;
        reply.set_allocated_header(header.release());
        if (data) reply.set_allocated_data(data.release());
        server.sendReply(socket, route.route1, route.route2, route.route3, reply.SerializeAsString());
    }

    static void sendCompletedReply(WqlServer& server, zmq::socket_t& socket, const ReplyRoute& route,
                                   std::unique_ptr<Return> data)
    {
        auto header = std::make_unique<wql::rr::ReplyHeader>();
        header->set_code(wql::rr::COMPLETED);
        sendReply(server, socket, route, std::move(header), std::move(data));
    }

    // Code 7 with the error's text: what() of a std::exception, else "Unknown".
    static void sendUnhandledExceptionReply(WqlServer& server, zmq::socket_t& socket, const ReplyRoute& route,
                                            const boost::exception_ptr& error)
    {
        std::string text = "Unknown";
        try {
            boost::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        sendError(server, socket, route, wql::rr::UNHANDLED_EXCEPTION, text.c_str());
    }

private:
    // What Service::dispatch calls for the command that a call selects.
    struct Dispatch {
        ServiceAdapter& adapter;
        const wql::rr::WqlHeader& header;
        const std::string& route1;
        const std::string& route2;
        const std::string& route3;

        // Runs `command` and attaches its reply: `fillResult(Return&, std::string&&)`
        // and `fillFailure(Return&, const Failure&)` put the outcome under the
        // command's case.
        template <typename Failure, typename Command, typename FillResult, typename FillFailure>
        bool serve(std::string_view spanName, Command&& command, FillResult fillResult, FillFailure fillFailure)
        {
            return adapter.template serve<Failure>(header, ReplyRoute{route1, route2, route3}, spanName,
                                                   std::forward<Command>(command), std::move(fillResult),
                                                   std::move(fillFailure));
        }
    };

    template <typename Failure, typename Command, typename FillResult, typename FillFailure>
    bool serve(const wql::rr::WqlHeader& header, ReplyRoute route, std::string_view spanName, Command&& command,
               FillResult fillResult, FillFailure fillFailure)
    {
        SpanPtr span;
        if (header.has_tracecontext()) {
            span = util::tracing::createSpan(Service::NAME, spanName, header.tracecontext(),
                                             opentelemetry::trace::SpanKind::kServer);
        }
        // Also for an untraced request, so that it never continues the trace
        // of the request served before it on this thread.
        (void)util::tracing::ScopeManagerFactory::getScopeManager().activate(span);
        ServerContextProvider::setInstance<std::string>(std::make_unique<ServerContextWql<std::string>>(mox_));

        future<std::string> result = command();
        if (result.is_ready()) {
            // What the continuation would do at once on this thread, the
            // pool's own, without making one.
            answer<Failure>(result, server_, route, span, logger_, fillResult, fillFailure);
            return true;
        }
        (void)result.then(*executor_, [executor = executor_, server = server_, route = std::move(route),
                                       span = std::move(span), logger = logger_, fillResult = std::move(fillResult),
                                       fillFailure = std::move(fillFailure)](future<std::string> done) mutable {
            answer<Failure>(done, server, route, span, logger, fillResult, fillFailure);
        });
        return true;
    }

    // The reply continuation: nothing it meets leaves it.
    template <typename Failure, typename FillResult, typename FillFailure>
    static void answer(future<std::string>& done, const std::weak_ptr<WqlServer>& weakServer, const ReplyRoute& route,
                       SpanPtr& span, log4cplus::Logger& logger, FillResult& fillResult,
                       FillFailure& fillFailure) noexcept
    {
        try {
            std::unique_ptr<Return> data;
            boost::exception_ptr error;
            bool brokenPromise = false;
            try {
                std::string value = done.get();
                data = std::make_unique<Return>();
                fillResult(*data, std::move(value));
            } catch (const Failure& e) {
                data = std::make_unique<Return>();
                fillFailure(*data, e);
            } catch (const MoxException&) {
                error = boost::current_exception();
            } catch (const boost::broken_promise&) {
                error = boost::current_exception();
                brokenPromise = true;
            } catch (...) {
                error = boost::current_exception();
            }
            if (span) span->End();  // before the reply leaves
            auto server = weakServer.lock();
            zmq::socket_t* socket = server ? server->socket() : nullptr;
            if (socket == nullptr) return;  // the server has stopped
            if (!error) {
                sendCompletedReply(*server, *socket, route, std::move(data));
                return;
            }
            sendUnhandledExceptionReply(*server, *socket, route, error);
            if (brokenPromise) {
                try {
                    (void)socket->send(zmq::buffer(route.route1), zmq::send_flags::none);
                } catch (const zmq::error_t& e) {
                    if (e.num() != EAGAIN) throw;
                }
                try {
                    boost::rethrow_exception(error);
                } catch (const std::exception& e) {
                    LOG4CPLUS_ERROR(logger, e.what());
                }
            }
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger, "Reply failed: " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(logger, "Reply failed");
        }
    }

    static void sendError(WqlServer& server, zmq::socket_t& socket, const ReplyRoute& route,
                          wql::rr::CompletionCode code, const char* message)
    {
        auto header = std::make_unique<wql::rr::ReplyHeader>();
        header->set_code(code);
        if (message != nullptr) header->set_message(message);
        sendReply(server, socket, route, std::move(header), nullptr);
    }

    const std::weak_ptr<WqlServer> server_;
    const std::shared_ptr<Interface> impl_;
    const std::string name_;
    const std::shared_ptr<Mox> mox_;
    const std::shared_ptr<detail::ReplyExecutor> executor_;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
