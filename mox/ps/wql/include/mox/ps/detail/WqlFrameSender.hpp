#pragma once
// Sends the frames of one sample without ever blocking. Once the first frame of
// a message is accepted the message is never restarted: what is left of it is
// kept and sent first by the next attempt (of this or a later sample), so a
// retry cannot begin a new message inside a half-sent one.

#include <cerrno>
#include <deque>
#include <utility>

#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

template <typename Socket>
class WqlFrameSender {
public:
    enum Outcome {
        SENT,
        FIRST_FRAME_FAILED,  // nothing of the sample left; the message may be retried whole
        REST_FAILED,         // the sample is under way; finish() completes it
    };

    explicit WqlFrameSender(Socket& socket) : socket_(socket) {}

    bool hasUnsent() const { return !unsent_.empty(); }

    // Sends what is left of a half-sent message. `error` is the errno of a failure.
    bool finish(int& error)
    {
        while (!unsent_.empty()) {
            const auto flags =
                unsent_.size() > 1 ? zmq::send_flags::sndmore | zmq::send_flags::dontwait : zmq::send_flags::dontwait;
            if (!sendOne(unsent_.front(), flags, error)) return false;
            unsent_.pop_front();
        }
        return true;
    }

    // Takes the frames of `rest` by swapping: `rest` comes back with what was
    // unsent before (nothing, unless a half-sent message was never finished),
    // and a caller that clears and refills it allocates nothing per sample.
    // When the first frame fails `rest` is left as it was.
    Outcome send(zmq::message_t& first, std::deque<zmq::message_t>&& rest, int& error)
    {
        const auto flags =
            rest.empty() ? zmq::send_flags::dontwait : zmq::send_flags::sndmore | zmq::send_flags::dontwait;
        if (!sendOne(first, flags, error)) return FIRST_FRAME_FAILED;
        unsent_.swap(rest);
        return finish(error) ? SENT : REST_FAILED;
    }

private:
    bool sendOne(zmq::message_t& frame, zmq::send_flags flags, int& error)
    {
        try {
            if (socket_.send(frame, flags)) return true;
            error = EAGAIN;
        } catch (const zmq::error_t& e) {
            error = e.num();
        }
        return false;
    }

    Socket& socket_;
    std::deque<zmq::message_t> unsent_;
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
