#pragma once
// An event handler of the wql middleware stand-in that records what reaches
// it: the events in order, every message it is told of (whole), the receive
// socket it was handed, and whether everything came on the poll thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"

namespace wqltest {

class RecordingHandler : public tarn::mox::EventsHandler {
public:
    using Frames = std::vector<std::string>;

    explicit RecordingHandler(tarn::mox::WqlMox& mox) : mox_(mox) {}

    bool events(std::shared_ptr<zmq::socket_t>& socket, tarn::mox::WqlMoxEvent event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onPollThread_ = onPollThread_ && mox_.onPollThread();
        if (event == tarn::mox::REGISTERED) socket_ = socket;
        if (event == tarn::mox::POLLER_READABLE) {
            Frames frames{tarn::mox::util::readFrame(*socket)};
            while (tarn::mox::util::getSocketHasRcvMore(*socket)) frames.push_back(tarn::mox::util::readFrame(*socket));
            messages_.push_back(frames);
        }
        events_.push_back(event);
        changed_.notify_all();
        return true;
    }

    // Waits for the `n`th event of its kind (1 is the first).
    bool waitFor(tarn::mox::WqlMoxEvent event, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                 std::size_t n = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event)) >= n;
        });
    }

    bool waitForMessage(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !messages_.empty(); });
    }

    // The events without the periodic heartbeat requests.
    std::vector<tarn::mox::WqlMoxEvent> changes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<tarn::mox::WqlMoxEvent> out;
        for (auto e : events_) {
            if (e != tarn::mox::HEARTBEAT_REQUEST) out.push_back(e);
        }
        return out;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    std::shared_ptr<zmq::socket_t> socket()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return socket_;
    }
    std::vector<Frames> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    bool allOnPollThread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return onPollThread_;
    }

private:
    tarn::mox::WqlMox& mox_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<tarn::mox::WqlMoxEvent> events_;
    std::vector<Frames> messages_;
    std::shared_ptr<zmq::socket_t> socket_;
    bool onPollThread_ = true;
};

}  // namespace wqltest
