#pragma once
// An event handler that holds the wql middleware's poll thread in its
// REGISTERED event until released, as a slow handler would. The middleware
// keeps only a weak pointer to a handler: the holder, gate and all, lives as
// long as the poll thread is inside it.

#include <chrono>
#include <memory>

#include "mox/testing/PollThreadGate.hpp"
#include "tarn/mox/EventsHandler.hpp"

namespace wqltest {

class PollThreadHolder : public tarn::mox::EventsHandler, public PollThreadGate {
public:
    // Holds the thread at most `limit`, so that a failing test still ends.
    explicit PollThreadHolder(std::chrono::milliseconds limit = std::chrono::seconds(5)) : limit_(limit) {}

    bool events(std::shared_ptr<zmq::socket_t>&, tarn::mox::WqlMoxEvent event) override
    {
        if (event == tarn::mox::REGISTERED) hold(limit_);
        return true;
    }

private:
    const std::chrono::milliseconds limit_;
};

}  // namespace wqltest
