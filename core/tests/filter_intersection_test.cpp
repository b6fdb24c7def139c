// The filter-intersection rule of both engines: the cases that name it, and
// every pair of filters against the samples that both of them select.
#include "mox/ps/FilterIntersection.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace {

using tarn::mox::ps::DataEventFilter;
using tarn::mox::ps::filtersIntersect;
using tarn::mox::ps::InstanceEvent;
using tarn::mox::ps::InstanceState;

struct Keyed {
    int key;
    bool keyEquals(const Keyed& other) const { return key == other.key; }
};

// What the generated keyless types answer.
struct Keyless {
    bool keyEquals(const Keyless&) const { return false; }
};

TEST(FilterIntersection, Cases)
{
    using F = DataEventFilter<Keyless>;
    // Both sides of a row share this one pointer, so a false result shows that keyEquals() decides
    // and not pointer identity.
    const auto instance = std::make_shared<Keyless>();
    struct Case {
        F added;
        F registered;
        bool intersects;
    };
    const std::vector<Case> cases{
        {F(), F(), true},
        {F().setInstanceState(InstanceState::ALIVE), F().setInstanceState(InstanceState::NOT_ALIVE), false},
        {F().setInstanceState(InstanceState::ALIVE), F().setInstanceState(InstanceState::ANY), true},
        {F().setInstanceEvents({InstanceEvent::CREATED}), F().setInstanceEvents({InstanceEvent::UPDATED}), false},
        {F().setInstanceEvents({InstanceEvent::CREATED}), F(), true},
        {F().setInstanceEvents({InstanceEvent::CREATED, InstanceEvent::REMOVED}),
         F().setInstanceEvents({InstanceEvent::REMOVED}), true},
        // Keyless instances are never equal.
        {F().setInstance(instance), F().setInstance(instance), false},
        {F().setInstance(instance), F(), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(filtersIntersect(cases[i].added, cases[i].registered), cases[i].intersects) << "case " << i;
    }
}

// For a keyed type the rule is exact: two filters intersect when some sample
// (instance, state, event) passes both.
TEST(FilterIntersection, EveryPairOfFiltersAgreesWithTheSamplesTheySelect)
{
    using F = DataEventFilter<Keyed>;
    // Null gives a filter without an instance. The two objects with key 1 are distinct, so a match
    // between them has to come from keyEquals() and not from the address.
    const std::array<std::shared_ptr<Keyed>, 4> instances{nullptr, std::make_shared<Keyed>(Keyed{1}),
                                                          std::make_shared<Keyed>(Keyed{1}),
                                                          std::make_shared<Keyed>(Keyed{2})};
    const std::array<InstanceState, 3> states{InstanceState::ANY, InstanceState::ALIVE, InstanceState::NOT_ALIVE};
    const std::array<InstanceEvent, 3> events{InstanceEvent::CREATED, InstanceEvent::UPDATED, InstanceEvent::REMOVED};

    std::vector<F> filters;
    for (const auto& instance : instances) {
        for (const auto state : states) {
            // Each bit of the mask picks one event: 5 is binary 101 and gives CREATED and REMOVED,
            // while 0 gives the empty set, which does not restrict the event.
            for (unsigned mask = 0; mask < 8; ++mask) {
                std::set<InstanceEvent> chosen;
                for (unsigned bit = 0; bit < 3; ++bit) {
                    if ((mask & (1u << bit)) != 0) chosen.insert(events[bit]);
                }
                filters.push_back(F().setInstance(instance).setInstanceState(state).setInstanceEvents(chosen));
            }
        }
    }

    // Independent model of the rule, for one sample: instance, state and event must each be left
    // open by the filter or match. It compares keys directly, so it does not lean on keyEquals().
    const auto selects = [](const F& f, int key, InstanceState state, InstanceEvent event) {
        const auto instance = f.getInstance();
        const auto wanted = f.getInstanceEvents();
        return (!instance || instance->key == key) &&
               (f.getInstanceState() == InstanceState::ANY || f.getInstanceState() == state) &&
               (wanted.empty() || wanted.count(event) != 0);
    };
    std::size_t pairs = 0;
    for (const auto& a : filters) {
        for (const auto& b : filters) {
            bool common = false;
            // The filters use no keys but 1 and 2, and ANY is not a state a sample can have, so 2
            // * 2 * 3 = 12 samples cover every distinction the filters can make.
            for (const int key : {1, 2}) {
                for (const auto state : {InstanceState::ALIVE, InstanceState::NOT_ALIVE}) {
                    for (const auto event : events) {
                        common = common || (selects(a, key, state, event) && selects(b, key, state, event));
                    }
                }
            }
            // Stops at the first mismatch. The printed index leads back to the filters: a is
            // number pairs / 96 and b is number pairs % 96.
            ASSERT_EQ(filtersIntersect(a, b), common) << "pair " << pairs;
            ++pairs;
        }
    }
    // 4 instances * 3 states * 8 event sets make 96 filters, and 96 * 96 ordered pairs make 9216,
    // so both argument orders are covered.
    EXPECT_EQ(pairs, 9216u);
}

}  // namespace
