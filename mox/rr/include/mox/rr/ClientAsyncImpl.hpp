#pragma once
// The public face of the request/reply client engine, from which the command
// clients derive: it owns the engine and the thread on which the reply
// continuations run.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "mox/rr/detail/ClientAsyncImpl.hpp"
#include "mox/rr/detail/ContinuationExecutor.hpp"
#include "tarn/mox/future.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/util/Tracing.hpp"

namespace tarn {
namespace mox {
namespace rr {

template <typename Intf, typename TReq, typename TRep>
class ClientAsyncImpl : public virtual ClientRrEntity {
public:
    using Engine = detail::ClientAsyncImpl<Intf, TReq, TRep>;
    using SpanPtr = typename Engine::SpanPtr;

    // Registered and ready for requests when it returns; a failure leaves
    // nothing registered and no thread behind.
    ClientAsyncImpl(const Uri& uri, const qos::QoSList& qosList, const Mox::Properties& properties,
                    const std::shared_ptr<WqlMox>& mox)
        : engine_(std::make_shared<Engine>(uri, qosList, properties, mox)),
          executor_(std::make_shared<detail::ContinuationExecutor>())
    {
        engine_->init();
        executor_->start();
    }

    // Every outstanding call fails with "Client disconnected" before the
    // continuation thread ends, so that no continuation is left behind for an
    // executor that is gone.
    ~ClientAsyncImpl() override
    {
        destroying_ = true;
        if (!closed_.exchange(true)) {
            engine_->closeNoThrow();
            executor_->stop();
        }
    }

    ClientAsyncImpl(const ClientAsyncImpl&) = delete;
    ClientAsyncImpl& operator=(const ClientAsyncImpl&) = delete;

    std::shared_ptr<Mox> getMox() const override { return engine_->getMox(); }

    // Fails the outstanding calls, then runs their continuations and ends the
    // continuation thread. Later calls do nothing. Also from a continuation of
    // this client, which the thread finishes before it ends.
    void close() override
    {
        if (closed_.exchange(true)) return;
        std::exception_ptr error;
        if (!destroying_) {
            try {
                engine_->close();
            } catch (...) {
                error = std::current_exception();
            }
        }
        executor_->stop();
        if (error) std::rethrow_exception(error);
    }

    future<void> asyncConnect() override { return engine_->asyncConnect(); }

    ListenerRegistration registerConnectionListener(std::function<void(bool)> listener) override
    {
        return engine_->registerConnectionListener(std::move(listener));
    }

    future<TRep> sendRequest(TReq& request, SpanPtr span) { return engine_->sendRequest(request, std::move(span)); }

    // The executor of the reply continuations.
    detail::ContinuationExecutor& executor() { return *executor_; }

protected:
    // One command: opens its span, sends the request and returns the future of
    // what `interpret` makes of the reply on the continuation thread.
    template <typename Interpret>
    future<std::string> call(TReq& request, std::string_view service, std::string_view method, Interpret interpret)
    {
        auto span = util::tracing::startSpan(
            service, method, {{"rpc.system", "grpc"}, {"rpc.service", service}, {"rpc.method", method}}, false);
        auto reply = sendRequest(request, std::move(span));
        // The continuation keeps the executor that Boost refers to.
        return reply.then(*executor_, [executor = executor_, interpret = std::move(interpret)](future<TRep> done) {
            return interpret(done.get());
        });
    }

private:
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<detail::ContinuationExecutor> executor_;
    std::atomic<bool> destroying_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
