// The connection listeners of a client: who is called by a notification, and
// that a removal removes exactly the listener it was made for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "mox/rr/details/NotificationQueue.hpp"

namespace {

using Queue = tarn::mox::rr::details::NotificationQueue<std::function<void(bool)>>;

// Stands in for a change of connection state: visit runs the lambda on the queue's listeners, and
// the lambda hands each of them the flag.
void notify(Queue& queue, bool flag)
{
    queue.visit([flag](std::function<void(bool)>& listener) { listener(flag); });
}

TEST(NotificationQueue, DroppedBeforeItsFirstCallTheListenerTakesNoOtherWithIt)
{
    // Many rounds, so that the memory of a dropped listener is reused by the
    // next one: a removal must not take the newcomer.
    for (int round = 0; round < 100; ++round) {
        auto queue = std::make_shared<Queue>();
        int dropped = 0;
        int kept = 0;
        {
            // The registration ends at the closing brace, before any notify, so its destructor
            // alone has to take the listener out.
            auto registration = queue->add([&](bool) { ++dropped; });
        }
        auto registration = queue->add([&](bool) { ++kept; });
        notify(*queue, true);
        ASSERT_EQ(dropped, 0);
        ASSERT_EQ(kept, 1) << "round " << round;
    }
}

TEST(NotificationQueue, ListenersGetEveryChangeWhileRegistered)
{
    auto queue = std::make_shared<Queue>();
    std::vector<std::pair<char, bool>> calls;
    auto a = queue->add([&](bool up) { calls.emplace_back('a', up); });
    notify(*queue, true);
    auto b = queue->add([&](bool up) { calls.emplace_back('b', up); });
    notify(*queue, false);
    a.unregister();
    notify(*queue, true);
    // The second notification must reach a before b, so the order of registration is checked too,
    // not just who was called.
    EXPECT_EQ(calls, (std::vector<std::pair<char, bool>>{{'a', true}, {'a', false}, {'b', false}, {'b', true}}));
}

TEST(NotificationQueue, AMovedRegistrationKeepsItsListenerWhenTheSourceGoes)
{
    auto queue = std::make_shared<Queue>();
    int called = 0;
    std::unique_ptr<tarn::mox::rr::ListenerRegistration> source =
        std::make_unique<tarn::mox::rr::ListenerRegistration>(queue->add([&](bool) { ++called; }));
    // The move must leave the source empty: otherwise the reset below would unregister the
    // listener and called would stay 0.
    tarn::mox::rr::ListenerRegistration moved(std::move(*source));
    source.reset();
    notify(*queue, true);
    EXPECT_EQ(called, 1);
    moved.unregister();
    notify(*queue, true);
    EXPECT_EQ(called, 1);
}

TEST(NotificationQueue, AThrowingListenerDoesNotStopTheOthers)
{
    auto queue = std::make_shared<Queue>();
    int called = 0;
    auto first = queue->add([](bool) { throw std::runtime_error("listener broke"); });
    auto second = queue->add([&](bool) { ++called; });
    // An int is no std::exception, so a queue that caught only that type would let this one escape
    // from notify.
    auto third = queue->add([](bool) { throw 42; });
    auto fourth = queue->add([&](bool) { ++called; });
    EXPECT_NO_THROW(notify(*queue, true));
    // One counting listener follows each throwing one, so 2 shows that the visit went on after
    // both kinds of exception.
    EXPECT_EQ(called, 2);
}

TEST(NotificationQueue, ListenersMayChangeTheQueueWhileCalled)
{
    auto queue = std::make_shared<Queue>();
    int selfCalls = 0;
    int lateCalls = 0;
    // Declared outside the listener so that it can reach its own registration by reference; both
    // registrations are destroyed before the counters and the queue pointer they were made with.
    tarn::mox::rr::ListenerRegistration self;
    tarn::mox::rr::ListenerRegistration late;
    self = queue->add([&](bool) {
        ++selfCalls;
        // This removes the function that is running. The next line still reads its captures, so
        // the queue must not destroy it before it returns.
        self.unregister();
        late = queue->add([&](bool) { ++lateCalls; });
    });
    notify(*queue, true);
    EXPECT_EQ(lateCalls, 0) << "added during a notification: called from the next one";
    notify(*queue, false);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationQueue, ARegistrationMayOutliveItsQueue)
{
    tarn::mox::rr::ListenerRegistration registration;
    {
        auto queue = std::make_shared<Queue>();
        registration = queue->add([](bool) {});
    }
    // The test's own pointer to the queue ended with the inner scope, so unregister must cope with
    // a queue that is gone.
    EXPECT_NO_THROW(registration.unregister());
}

}  // namespace
