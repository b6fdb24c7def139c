// A sample whose first frame went out is finished, never restarted. Real
// ZeroMQ sockets do not refuse a frame in the middle of a message, so the
// refusal is scripted here.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "mox/ps/detail/WqlFrameSender.hpp"

namespace {

// Plays the socket for WqlFrameSender: the answer to a send depends only on how many sends came
// before it, and only accepted frames are recorded.
struct ScriptedSocket {
    std::vector<bool> accepts;  // per send call; accepted when the script has ended
    std::size_t calls = 0;
    std::vector<std::pair<std::string, bool>> sent;  // frame, more follows

    std::optional<std::size_t> send(zmq::message_t& frame, zmq::send_flags flags)
    {
        // An empty script, or one that has run out, accepts every frame, so a test lists only the
        // calls up to its last refusal.
        const bool accept = calls < accepts.size() ? accepts[calls] : true;
        ++calls;
        // An empty optional is how cppzmq reports a send that would block; the sender is expected
        // to turn it into EAGAIN.
        if (!accept) return std::nullopt;
        sent.emplace_back(frame.to_string(), (static_cast<int>(flags) & ZMQ_SNDMORE) != 0);
        return frame.size();
    }
};

std::deque<zmq::message_t> rest(const std::string& header, const std::string& payload)
{
    std::deque<zmq::message_t> frames;
    frames.emplace_back(header.data(), header.size());
    frames.emplace_back(payload.data(), payload.size());
    return frames;
}

using Sender = tarn::mox::ps::detail::WqlFrameSender<ScriptedSocket>;

TEST(WqlFrameSender, RetryAfterAcceptedFirstFrameFinishesTheMessage)
{
    ScriptedSocket socket;
    // T1 is accepted and H1 refused within send, the first finish has H1 refused again, and the
    // second finish gets H1 and P1 through.
    socket.accepts = {true, false, false, true, true};
    Sender sender(socket);
    int error = 0;
    zmq::message_t topic(std::string("T1"));
    EXPECT_EQ(sender.send(topic, rest("H1", "P1"), error), Sender::REST_FAILED);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_TRUE(sender.hasUnsent());
    EXPECT_FALSE(sender.finish(error));
    EXPECT_TRUE(sender.finish(error));
    EXPECT_FALSE(sender.hasUnsent());

    zmq::message_t next(std::string("T2"));
    EXPECT_EQ(sender.send(next, rest("H2", "P2"), error), Sender::SENT);
    // The flag is false only on P1 and P2, so T2 opens a new message and T1 is not sent twice.
    const std::vector<std::pair<std::string, bool>> expected = {{"T1", true}, {"H1", true}, {"P1", false},
                                                                {"T2", true}, {"H2", true}, {"P2", false}};
    EXPECT_EQ(socket.sent, expected);
}

TEST(WqlFrameSender, RefusedFirstFrameLeavesNothingBehind)
{
    ScriptedSocket socket;
    socket.accepts = {false};
    Sender sender(socket);
    int error = 0;
    zmq::message_t topic(std::string("T"));
    EXPECT_EQ(sender.send(topic, rest("H", "P"), error), Sender::FIRST_FRAME_FAILED);
    EXPECT_FALSE(sender.hasUnsent());
    EXPECT_TRUE(socket.sent.empty());
}

}  // namespace
