#pragma once
// A bounded wait for what one thread announces to others through a condition
// variable, as the wql middleware's poll thread announces registrations.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarn::mox {

// Under `lock`, the mutex that guards what `arrived` reads: true as soon as
// `arrived()` holds, false when it still does not after `limit` on the steady
// clock (spurious wake-ups wait again; at the end it is tested once more).
// Nothing can arrive while the announcing thread itself waits, so there it
// only tests.
template <class Arrived>
bool awaitAnnounced(std::unique_lock<std::mutex>& lock, std::condition_variable& announced, bool onAnnouncingThread,
                    std::chrono::milliseconds limit, Arrived arrived)
{
    if (onAnnouncingThread) return arrived();
    return announced.wait_for(lock, limit, arrived);
}

}  // namespace tarn::mox
