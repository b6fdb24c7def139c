/*
 * Checks the arguments, then picks one of four read strategies from which of the count limit and
 * the time-out are zero. All four fetch the current reader once and leave the taking, filtering
 * and copying to takeEvents; the three waiting ones call it in a loop after each successful wait.
 * Events are appended to the caller's vector, which is never cleared, and the result counts only
 * those added by this call.
 */
#pragma once
// readDataEvents of the DDS subscriber: events that own copies of the taken
// samples, at once or after waiting for a count, a time, or either.

#include <chrono>
#include <memory>
#include <vector>

#include "mox/ps/DdsSubscriber.hpp"
#include "mox/ps/detail/SaturatingDeadline.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::readDataEvents(const DataEventFilter<T>& filter,
                                                 std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                                 std::size_t eventCountLimit, const std::chrono::milliseconds& timeout)
{
    // The state check comes first, so it precedes even the complaint about a negative time-out.
    this->checkState();
    if (timeout.count() < 0) {
        throw MoxException("Negative timeout given to readDataEvents." + std::string(" Uri:") + this->uri);
    }
    if (eventCountLimit == 0 && timeout.count() == 0) return readDataEventsCache(filter, events);
    // With a count limit, a zero time-out means no time limit rather than no waiting: limit 5 and
    // time-out 0 waits until five events have been accepted.
    if (timeout.count() == 0) return readDataEventsUntilEventCountLimit(filter, events, eventCountLimit);
    if (eventCountLimit == 0) return readDataEventsUntilTimeout(filter, events, timeout);
    return readDataEventsUntilEventCountLimitOrTimeout(filter, events, eventCountLimit, timeout);
}

// Takes up to `wanted` samples (0: all there are) and appends the accepted
// ones as events; returns how many were appended.
template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::takeEvents(detail::fdds::DataReader& current, const DataEventFilter<T>& filter,
                                             std::vector<std::shared_ptr<DataEvent<T>>>& events, std::size_t wanted,
                                             const char* takeFailure, const char* loanFailure)
{
    namespace fdds = detail::fdds;
    std::size_t appended = 0;
    // Counts samples taken, whether accepted or not, and bounds the loop; appended counts only
    // accepted ones. With wanted 10 and three samples rejected, the result is 7 and the caller has
    // to ask again for the other 3.
    std::size_t taken = 0;
    // One take returns at most the reader's per-read limit.
    while (wanted == 0 || taken < wanted) {
        // New empty sequences in each round let take lend the reader's samples instead of filling
        // storage of ours.
        FastDDSDataSeq samples;
        SampleInfoSeq infos;
        const detail::ReturnCode_t code =
            current.take(samples, infos, detail::ddsLength(wanted == 0 ? 0 : wanted - taken), fdds::ANY_SAMPLE_STATE,
                         fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE);
        // Declared after both sequences and before the code is examined, so it is destroyed ahead
        // of them on every way out of the round, including the breaks and a throw.
        detail::LoanReturn loan(current, samples, infos, logger, loanFailure);
        // Running out of data is the normal end, so it is tested before the failure check. If a
        // later round does fail, events appended earlier stay in the vector although no count is
        // returned.
        if (code == detail::ReturnCode_t::RETCODE_NO_DATA) break;
        throwIfFailed(code, takeFailure);
        if (samples.length() == 0) break;
        taken += static_cast<std::size_t>(samples.length());
        for (fdds::LoanableCollection::size_type i = 0; i < samples.length(); ++i) {
            if (!accepts(infos[i], samples[i])) continue;
            if (!detail::matchesFilter<T, ST>(filter, samples[i], infos[i])) continue;
            // The entity is created while the sample is still on loan. The instance state is taken
            // from the filter, not from infos[i], and the event kind is UPDATED throughout.
            events.push_back(std::make_shared<ImmutableDataEvent<T>>(
                detail::secondsOf(infos[i].source_timestamp), true, createDataEntityFrom<T, ST>(samples[i]),
                filter.getInstanceState(), InstanceEvent::UPDATED));
            ++appended;
        }
    }
    return appended;
}

template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::readDataEventsCache(const DataEventFilter<T>& filter,
                                                      std::vector<std::shared_ptr<DataEvent<T>>>& events)
{
    auto current = currentReader();
    return takeEvents(*current, filter, events, 0, "Reader take failed for dds subscriber's readDataEventsCache.",
                      READ_LOAN_TEXT);
}

template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::readDataEventsUntilEventCountLimit(const DataEventFilter<T>& filter,
                                                                     std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                                                     std::size_t limit)
{
    auto current = currentReader();
    detail::ReadWait wait(*current, logger, this->uri.string(), "Delete read condition failed code:");
    std::size_t appended = 0;
    while (appended < limit) {
        // Waits in slices of one second with no overall deadline: short of an exception, only
        // reaching the limit ends this loop.
        if (!wait.wait(std::chrono::seconds(1), this->uri.string())) continue;
        // Asks only for what is still missing, so the total cannot pass the limit; rejected
        // samples simply lead to another wait.
        appended += takeEvents(*current, filter, events, limit - appended,
                               "Reader take failed for dds subscriber's readDataEventsUntilEventCountLimit.",
                               "Reader failed to return loaned data back to the middle - layer.");
    }
    return appended;
}

template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::readDataEventsUntilTimeout(const DataEventFilter<T>& filter,
                                                             std::vector<std::shared_ptr<DataEvent<T>>>& events,
                                                             const std::chrono::milliseconds& timeout)
{
    auto current = currentReader();
    detail::ReadWait wait(*current, logger, this->uri.string(), "Delete read condition failed code:");
    // Fixed once before the loop, so wake-ups do not prolong the call: with 500 ms, a wake-up
    // after 200 ms leaves 300 ms to wait.
    const auto deadline =
        detail::saturatingDeadline<std::chrono::system_clock>(std::chrono::system_clock::now(), timeout);
    std::size_t appended = 0;
    for (;;) {
        const auto now = std::chrono::system_clock::now();
        // The only normal way out: arriving events do not end the call early, as the whole
        // time-out is used to collect more.
        if (now >= deadline) return appended;
        if (!wait.wait(deadline - now, this->uri.string())) continue;
        appended += takeEvents(*current, filter, events, 0, "Reader take failed in readDataEventsUntilTimeout.",
                               READ_LOAN_TEXT);
    }
}

template <class T, class ST>
std::size_t DdsSubscriber<T, ST>::readDataEventsUntilEventCountLimitOrTimeout(
    const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events, std::size_t limit,
    const std::chrono::milliseconds& timeout)
{
    auto current = currentReader();
    detail::ReadWait wait(*current, logger, this->uri.string(), "Deleting read condition failed code");
    const auto deadline =
        detail::saturatingDeadline<std::chrono::system_clock>(std::chrono::system_clock::now(), timeout);
    std::size_t appended = 0;
    // The limit is tested before the clock, so reaching it returns at once with time to spare.
    // Both limit and time-out are above zero when called from readDataEvents.
    while (appended < limit) {
        const auto now = std::chrono::system_clock::now();
        // Expiry is no error: with limit 10 and four events accepted by then, the result is 4.
        if (now >= deadline) break;
        if (!wait.wait(deadline - now, this->uri.string(), false)) continue;
        appended += takeEvents(*current, filter, events, limit - appended,
                               "Reader take failed for dds subscriber's readDataEventsUntilEventCountLimitOrTimeout.",
                               "Reader failed to return loaned data back to the middle - layer.");
    }
    return appended;
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
