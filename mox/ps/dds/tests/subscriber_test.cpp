// The DDS subscriber engine: reads, loans, polls, instance reads and close.
#include <atomic>
#include <thread>

#include "EngineFixture.hpp"
#include "mox/testing/BoundedWait.hpp"

namespace enginetest {
namespace {

using tarn::mox::IllegalStateException;
using tarn::mox::MoxException;

class SubscriberTest : public PublisherSubscriberTest {};

// A positive argument caps what one read takes and 0 lifts the cap. Of the samples 0 to 4, read(2)
// hands out 0 and 1, and the later read(0) gets 2, 3 and 4, so rest[2] carries 4.
TEST_F(SubscriberTest, ReadTakesAtMostTheCountAndCopies)
{
    for (int i = 0; i < 5; ++i) publish(i);
    std::vector<std::shared_ptr<T>> first;
    // Batches are added up across retries, so samples that arrive late still count; the exact size
    // is checked afterwards.
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber_->read(2)) first.push_back(s);
        return first.size() >= 2;
    }));
    EXPECT_EQ(first.size(), 2u);
    std::vector<std::shared_ptr<T>> rest;
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber_->read(0)) rest.push_back(s);
        return rest.size() >= 3;
    }));
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[2]->getAir_temperature(), 4);
    EXPECT_TRUE(subscriber_->read(0).empty());
    // Copies stay valid after the subscriber is gone.
    subscriber_->close();
    subscriber_.reset();
    EXPECT_EQ(first[1]->getSeeing(), 2);
    // With no text given, count matches every message, so this demands that nothing at ERROR or
    // above was logged.
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

TEST_F(SubscriberTest, ReadBeyondTheReadersPerTakeLimitGetsEverything)
{
    // A single Fast DDS take returns at most 32 samples.
    for (int i = 0; i < 80; ++i) publish(i);
    // At 32 samples a take, 80 need at least three takes (32 + 32 + 16), so a read that stopped
    // after one would come up short.
    std::vector<std::shared_ptr<T>> got;
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber_->read(0)) got.push_back(s);
        return got.size() >= 80;
    }));
    EXPECT_EQ(got.size(), 80u);
}

TEST_F(SubscriberTest, InstanceReadsFailForKeylessTypes)
{
    publish(1);
    auto instance = subscriber_->createDataEntity();
    auto out = subscriber_->createDataEntity();
    // The 9 is a marker: if it is still there at the end, the failed read did not write to the
    // caller's object.
    out->setSeeing(9);
    const std::string text = "Lookup instance key failed code:0";
    // Wrapping the three overloads in std::function lets one loop demand the same exception text
    // from each.
    for (auto call : std::vector<std::function<void()>>{[&] { subscriber_->readInstance(*instance); },
                                                        [&] { subscriber_->readInstance(*instance, *out); },
                                                        [&] { subscriber_->loanedReadInstance(*instance); }}) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    // One line per failed call, hence 3; the log puts "errMsg:" in front of the text that the
    // exception carries bare.
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL, "errMsg:" + text), 3u);
    EXPECT_EQ(out->getSeeing(), 9);
    // Nothing was taken.
    ASSERT_TRUE(eventually([&] { return subscriber_->read(0).size() == 1; }));
}

TEST_F(SubscriberTest, LoanedReadLendsOneSampleAtATime)
{
    publish(1);
    publish(2);
    std::shared_ptr<tarn::mox::ps::LoanedDataEntity<T>> a;
    // The assignment inside the predicate keeps the loan that ended the wait; a retry happens only
    // after a null result, so no loan is dropped on the way.
    ASSERT_TRUE(eventually([&] { return (a = subscriber_->loanedRead()) != nullptr; }));
    std::shared_ptr<tarn::mox::ps::LoanedDataEntity<T>> b;
    // The second loan is taken while the first is still out, so two loans must be able to exist
    // side by side, each with its own sample.
    ASSERT_TRUE(eventually([&] { return (b = subscriber_->loanedRead()) != nullptr; }));
    EXPECT_EQ(a->getData().getAir_temperature(), 1);
    EXPECT_EQ(b->getData().getAir_temperature(), 2);
    a->close();
    // A second close, and then the destruction of a loan already closed, must not give the sample
    // back twice; b covers the other path, destruction without a close.
    a->close();
    a.reset();
    b.reset();
    EXPECT_EQ(subscriber_->loanedRead(), nullptr);
    // An empty loaned read returns no loan and reports nothing.
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

TEST_F(SubscriberTest, LoanOutlivesTheSubscribersClose)
{
    publish(3);
    std::shared_ptr<tarn::mox::ps::LoanedDataEntity<T>> loan;
    ASSERT_TRUE(eventually([&] { return (loan = subscriber_->loanedRead()) != nullptr; }));
    // Closing with a sample still lent must neither invalidate the loan's data nor log an error.
    subscriber_->close();
    subscriber_.reset();  // the loan still holds it
    EXPECT_EQ(loan->getData().getAir_temperature(), 3);
    EXPECT_NO_THROW(loan->close());
    loan.reset();  // now the reader goes, with nothing lent
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

TEST_F(SubscriberTest, CloseTwiceLogsAndUseAfterCloseThrows)
{
    subscriber_->close();
    // Only a debug line marks the repeated close; it does not throw, unlike the calls below.
    subscriber_->close();
    EXPECT_TRUE(log_.contains(log4cplus::DEBUG_LOG_LEVEL, "qar.mox.dds.subscriber", "Subscriber already closed"));
    const std::string text = "Entity closed Uri: " + uri_.string();
    // Declared outside the loop because readDataEvents fills a vector passed by reference; it
    // should throw before using it.
    std::vector<std::shared_ptr<tarn::mox::ps::DataEvent<T>>> events;
    // Each entry point has to check for closure itself, so a new method that reads, creates or
    // subscribes belongs in this list too.
    for (auto call : std::vector<std::function<void()>>{
             [&] { subscriber_->read(0); }, [&] { subscriber_->loanedRead(); }, [&] { subscriber_->poll(0, 0ms); },
             [&] { subscriber_->createDataEntity(); }, [&] { subscriber_->readDataEvents({}, events, 0, 0ms); },
             [&] { subscriber_->subscribeAsync({}, [](tarn::mox::ps::Subscriber<T>&) {}); }}) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const IllegalStateException& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

TEST_F(SubscriberTest, PollTimeouts)
{
    try {
        subscriber_->poll(0, -1ms);
        FAIL() << "no exception";
    } catch (const MoxException& e) {
        EXPECT_EQ(std::string(e.what()), "Negative timeout given to poll. Uri:" + uri_.string());
    }
    publish(1);
    // The sample is published before the clock starts, so the zero poll has something it could
    // take and must still return 0, well within 50 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(subscriber_->poll(0, 0ms), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    // Nothing was taken by the zero poll.
    ASSERT_TRUE(eventually([&] { return subscriber_->read(0).size() == 1; }));
}

TEST_F(SubscriberTest, PollDeliversToSynchronousListenersUntilItsDeadline)
{
    // These vectors have no lock: the callbacks of a synchronous subscription run inside poll, on
    // this thread.
    std::vector<double> seen;
    std::vector<tarn::mox::ps::InstanceEvent> kinds;
    auto subscription =
        subscriber_->subscribe({}, [&](tarn::mox::ps::Subscriber<T>& s, const tarn::mox::ps::DataEvent<T>& e) {
            EXPECT_EQ(&s, static_cast<tarn::mox::ps::Subscriber<T>*>(subscriber_.get()));
            seen.push_back(e.getData()->getAir_temperature());
            kinds.push_back(e.getInstanceEvent());
        });
    std::thread writer([&] {
        // The delay lets poll start waiting first, so both samples arrive in the middle of its 300
        // ms.
        std::this_thread::sleep_for(30ms);
        publish(1);
        publish(2);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::size_t taken = subscriber_->poll(0, 300ms);
    // With no cap on the samples, poll stays until its deadline even though both arrive long
    // before it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The thread is joined before the ASSERT below, which returns on failure; destroying a thread
    // that is still joinable would end the process.
    tarn::mox::testing::joinWithin(writer, 5s, "the publishing thread did not end");
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(seen, (std::vector<double>{1, 2}));
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], tarn::mox::ps::InstanceEvent::CREATED);
    // A closed subscription hears nothing more; poll still takes.
    subscription->close();
    publish(3);
    // The return value counts samples taken, not callbacks run: here it is 1 while seen stays at
    // 2.
    EXPECT_EQ(subscriber_->poll(0, 100ms), 1u);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SubscriberTest, PollCallbackExceptionPropagatesAndReturnsTheLoan)
{
    auto subscription = subscriber_->subscribe(
        {}, [](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) { throw std::logic_error("boom"); });
    publish(1);
    // The exception reaches poll's caller unchanged; 2000 ms is only the longest wait for the
    // sample.
    EXPECT_THROW(subscriber_->poll(0, 2000ms), std::logic_error);
    // The loan went back: the subscriber is usable and closes cleanly.
    subscription->close();
    publish(2);
    // Exactly one sample is left, the second: the poll that threw had already consumed the first.
    ASSERT_TRUE(eventually([&] { return subscriber_->read(0).size() == 1; }));
    subscriber_->close();
    // An exception that went to the caller is not logged as well, and the close after it must find
    // nothing lent.
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL), 0u);
}

TEST_F(SubscriberTest, DroppingTheDelegatorClosesWhenTheLastHolderGoes)
{
    auto delegator = std::make_unique<tarn::mox::ps::DdsSubscriberDelegator<T, ST>>(subscriber_);
    // A weak pointer does not count as a holder, so it can show when the subscriber is destroyed
    // without delaying it.
    std::weak_ptr<Subscriber> watch = subscriber_;
    auto subscription = delegator->subscribeAsync({}, [](tarn::mox::ps::Subscriber<T>&) {});
    // Three holders exist at this point: the fixture, the delegator and the subscription. They are
    // dropped in that order, and only the last one may destroy the subscriber.
    subscriber_.reset();
    delegator.reset();
    EXPECT_FALSE(watch.expired());  // the subscription holds it
    subscription.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace enginetest
