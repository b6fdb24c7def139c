/*
 * Checks shared_vector from construction through copying, moving, freezing and appending. The
 * cases look at three things together: the window (offset, count, capacity), the use count of the
 * control block, and whether the deleter marks the storage as owned. Views over local arrays use
 * no_op_deleter, so an append has to copy out of them, while owned arrays come from new[] and are
 * released by the vector. Comparing data() before and after an operation tells a transfer or
 * in-place write from a reallocation.
 */
#include "mox/utility/shared_vector.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using tarn::mox::freeze;
using tarn::mox::make_shared_vector;
using tarn::mox::shared_vector;
using tarn::mox::detail::default_array_deleter;

// Owner policy of a view: the storage belongs to someone else.
struct no_op_deleter {
    template <class T>
    void operator()(T*) const noexcept
    {
    }
};

// Copies just the window, so comparisons see neither elements before the offset nor spare capacity
// behind the count.
template <class E>
std::vector<std::remove_const_t<E>> contents(const shared_vector<E>& v)
{
    return std::vector<std::remove_const_t<E>>(v.begin(), v.end());
}

// A full owned vector holding 0, 1, ..., n-1.
shared_vector<int> full_iota(std::size_t n)
{
    int* a = new int[n];
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<int>(i);
    // Ownership of the array passes to the vector here, and its capacity equals n, so the next
    // push_back has to reallocate.
    return shared_vector<int>(a, 0, n);
}

TEST(SharedVector, DefaultConstructedIsEmptyWithoutControlBlock)
{
    const shared_vector<int> v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.dataOffset(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.use_count(), 0);
    EXPECT_EQ(v.begin(), v.end());
    EXPECT_FALSE(v.owns_storage());
}

TEST(SharedVector, NullPointerZeroesWindowButKeepsControlBlock)
{
    // A shared_ptr built from a null pointer and a deleter still has a control block, hence the
    // use count of 1. The window 3, 5, 7 is zeroed, and owns_storage() tests the pointer first, so
    // even the vector with the owning deleter answers false.
    const shared_vector<int> viewed(static_cast<int*>(nullptr), no_op_deleter(), 3, 5, 7);
    const shared_vector<int> owned(static_cast<int*>(nullptr), 4, 2);
    for (const auto* v : {&viewed, &owned}) {
        EXPECT_EQ(v->size(), 0u);
        EXPECT_EQ(v->capacity(), 0u);
        EXPECT_EQ(v->dataOffset(), 0u);
        EXPECT_EQ(v->data(), nullptr);
        EXPECT_EQ(v->use_count(), 1);
        EXPECT_FALSE(v->owns_storage());
    }
}

TEST(SharedVector, ArrayConstructorOwnsWindowFromOffset)
{
    // This constructor takes the count as the capacity as well, so the vector knows nothing of the
    // fifth element, 14, though delete[] releases it with the rest.
    const shared_vector<int> v(new int[5]{10, 11, 12, 13, 14}, 1, 3);
    EXPECT_EQ(contents(v), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(v.dataOffset(), 1u);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(v[2], 13);
    EXPECT_TRUE(v.owns_storage());
    EXPECT_NE(std::get_deleter<default_array_deleter<int*>>(v.dataPtr()), nullptr);
}

TEST(SharedVector, BrokenWindowAborts)
{
    struct Case {
        std::size_t offset, count, total;
        const char* message;
    };
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    // In the first row 5 elements exceed a total of 4. In the second the offset max - 3 is one
    // more than the allowed max - 4. The messages are regular expressions, hence the escaped
    // parentheses.
    const Case cases[] = {
        {0, 5, 4, "m_count <= m_total"},
        {max - 3, 1, 4, "m_offset <= \\(\\(size_t\\)-1\\) - m_total"},
    };
    // The pointer must not be null: a null one zeroes the window before either check is reached.
    int ext[1] = {};
    for (const Case& c : cases) {
        EXPECT_DEATH(shared_vector<int>(ext, no_op_deleter(), c.offset, c.count, c.total), c.message);
    }
}

TEST(SharedVector, CopiesShareStorageAndOutliveEachOther)
{
    auto a = make_shared_vector<int>({1, 2, 3});
    auto b = std::make_unique<shared_vector<int>>(a);
    EXPECT_EQ(b->data(), a.data());
    EXPECT_EQ(a.use_count(), 2);

    shared_vector<int> c = full_iota(4);
    // The assignment drops the last reference to the four-element array, which is freed at this
    // point.
    c = *b;
    EXPECT_EQ(a.use_count(), 3);
    EXPECT_EQ(contents(c), (std::vector<int>{1, 2, 3}));

    b.reset();
    a = shared_vector<int>();
    EXPECT_EQ(c.use_count(), 1);
    EXPECT_EQ(contents(c), (std::vector<int>{1, 2, 3}));
}

TEST(SharedVector, SelfAssignmentChangesNothing)
{
    shared_vector<int> v(new int[4]{1, 2, 3, 4}, 1, 2);
    const shared_vector<int> other = v;
    const int* before = v.data();

    auto& alias = v;  // keeps the compiler from flagging the deliberate self-assignment
    v = alias;
    // Without the self check in move assignment, _clear_window() would zero the very window that
    // was just assigned.
    v = std::move(alias);

    EXPECT_EQ(v.data(), before);
    EXPECT_EQ(v.use_count(), 2);
    EXPECT_EQ(v.dataOffset(), 1u);
    EXPECT_EQ(contents(v), (std::vector<int>{2, 3}));
}

TEST(SharedVector, MoveLeavesSourceEmpty)
{
    shared_vector<int> src(new int[4]{1, 2, 3, 4}, 1, 2);
    const int* p = src.data();

    shared_vector<int> constructed(std::move(src));
    shared_vector<int> assigned = full_iota(3);
    // The window has now moved twice, from src to constructed to assigned. Both sources may be
    // read below because each move resets their pointer and window.
    assigned = std::move(constructed);

    for (const auto* moved_from : {&src, &constructed}) {
        EXPECT_EQ(moved_from->data(), nullptr);
        EXPECT_EQ(moved_from->use_count(), 0);
        EXPECT_EQ(moved_from->size(), 0u);
        EXPECT_EQ(moved_from->capacity(), 0u);
        EXPECT_EQ(moved_from->dataOffset(), 0u);
    }
    EXPECT_EQ(assigned.data(), p);
    EXPECT_EQ(assigned.use_count(), 1);
    EXPECT_EQ(assigned.dataOffset(), 1u);
    EXPECT_EQ(assigned.capacity(), 2u);
}

TEST(SharedVector, FreezeMovesSoleCopy)
{
    shared_vector<int> src(new int[4]{1, 2, 3, 4}, 1, 3);
    // Taken before the freeze, since src.data() is null afterwards; equality with frozen.data()
    // shows that no element was copied.
    const int* p = src.data();

    const shared_vector<const int> frozen = freeze(std::move(src));

    EXPECT_EQ(frozen.data(), p);
    EXPECT_EQ(frozen.dataOffset(), 1u);
    EXPECT_EQ(frozen.capacity(), 3u);
    EXPECT_EQ(frozen.use_count(), 1);
    EXPECT_TRUE(frozen.owns_storage());
    EXPECT_EQ(contents(frozen), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(src.data(), nullptr);
    EXPECT_EQ(src.use_count(), 0);
    EXPECT_EQ(src.size(), 0u);
}

TEST(SharedVector, FreezeRefusesSharedVectorAndKeepsIt)
{
    shared_vector<int> src = full_iota(3);
    const shared_vector<int> other = src;
    const int* p = src.data();

    // Passing an rvalue reference moves nothing by itself. freeze() checks the use count before it
    // touches src, so src can still be examined after the throw.
    try {
        (void)freeze(std::move(src));
        FAIL() << "freeze accepted a shared vector";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't freeze non-unique vector");
    }
    EXPECT_EQ(src.data(), p);
    EXPECT_EQ(src.use_count(), 2);
    EXPECT_EQ(contents(src), (std::vector<int>{0, 1, 2}));
}

TEST(SharedVector, FreezeAcceptsEmptyAndUniqueView)
{
    // An empty vector has no control block and passes, as freeze() looks at the use count only
    // when the pointer is not null.
    EXPECT_EQ(freeze(shared_vector<int>()).use_count(), 0);

    int ext[3] = {7, 8, 9};
    // freeze() asks for a unique control block, not for owned storage, so a view with a use count
    // of 1 is accepted and stays a view.
    const auto frozen = freeze(shared_vector<int>(ext, no_op_deleter(), 1, 2, 2));
    EXPECT_EQ(frozen.data(), ext + 1);
    EXPECT_FALSE(frozen.owns_storage());
}

TEST(SharedVector, AppendCapacitySequences)
{
    struct Case {
        std::size_t appends;
        std::vector<std::size_t> capacities;
    };
    // The capacity becomes the smallest power of two above the old one, and only when the vector
    // is full: the third append goes from 2 to 4, the fourth fits, the fifth goes to 8.
    const Case cases[] = {
        {6, {1, 2, 4, 4, 8, 8}},
        {15, {1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        shared_vector<int> v;
        std::vector<std::size_t> seen;
        for (std::size_t i = 0; i < c.appends; ++i) {
            v.push_back(static_cast<int>(i));
            seen.push_back(v.capacity());
        }
        EXPECT_EQ(seen, c.capacities);
        EXPECT_EQ(v.size(), c.appends);
        for (std::size_t i = 0; i < c.appends; ++i) EXPECT_EQ(v[i], static_cast<int>(i));
    }
}

TEST(SharedVector, AppendToFullVectorGrowsToNextCapacity)
{
    struct Case {
        std::size_t full, next;
    };
    // From 1024 on the capacity is total + 1024 rounded down to a multiple of 1024: 1500 gives
    // 2524 and then 2048, and 2048 gives 3072. Below that the next power of two applies, so 1023
    // gives 1024.
    const Case cases[] = {{1, 2},       {3, 4},       {4, 8},       {7, 8},      {512, 1024},
                          {1023, 1024}, {1024, 2048}, {1500, 2048}, {2048, 3072}};
    for (const Case& c : cases) {
        shared_vector<int> v = full_iota(c.full);
        v.push_back(-1);
        EXPECT_EQ(v.capacity(), c.next) << "from " << c.full;
        EXPECT_EQ(v.size(), c.full + 1);
        EXPECT_EQ(v[c.full - 1], static_cast<int>(c.full - 1));
        EXPECT_EQ(v[c.full], -1);
    }
}

TEST(SharedVector, SoleOwnerWithRoomAppendsInPlace)
{
    // The five-argument constructor is needed to state a capacity of 8 apart from the count of 2;
    // the three-argument one would make the vector full and force a reallocation.
    int* a = new int[8]{1, 2};
    shared_vector<int> v(a, default_array_deleter<int*>(), 0, 2, 8);
    v.push_back(3);
    EXPECT_EQ(v.data(), a);
    EXPECT_EQ(v.capacity(), 8u);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3}));
}

TEST(SharedVector, AppendToSharedCopyLeavesOtherCopyAlone)
{
    int* a = new int[8]{1, 2};
    shared_vector<int> v(a, default_array_deleter<int*>(), 0, 2, 8);
    const shared_vector<int> other = v;
    // There is room for a third element, but the use count of 2 rules out writing in place, since
    // the array also belongs to other.
    v.push_back(3);
    EXPECT_NE(v.data(), a);
    EXPECT_EQ(v.use_count(), 1);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(contents(other), (std::vector<int>{1, 2}));
    EXPECT_EQ(other.capacity(), 8u);
}

TEST(SharedVector, AppendOwnElementWhileReallocating)
{
    shared_vector<int> v = full_iota(4);
    v[0] = 42;
    // The vector is full, so the append frees the array that the argument refers to. push_back()
    // must therefore copy the value before it resizes.
    v.push_back(v[0]);
    EXPECT_EQ(contents(v), (std::vector<int>{42, 1, 2, 3, 42}));
}

TEST(SharedVector, ViewReadsWindowAndAppendCopiesOut)
{
    int ext[6] = {0, 1, 2, 3, 4, 5};
    {
        shared_vector<int> view(ext, no_op_deleter(), 2, 3, 4);
        EXPECT_EQ(contents(view), (std::vector<int>{2, 3, 4}));
        EXPECT_FALSE(view.owns_storage());
        EXPECT_EQ(view.use_count(), 1);

        // The window has one free place, yet the storage is not owned, so the three elements move
        // to a new array. The capacity goes from 4 to 8 and the offset from 2 to 0.
        view.push_back(99);
        EXPECT_TRUE(view.owns_storage());
        EXPECT_EQ(view.dataOffset(), 0u);
        EXPECT_EQ(view.capacity(), 8u);
        EXPECT_EQ(contents(view), (std::vector<int>{2, 3, 4, 99}));
    }
    EXPECT_EQ(std::vector<int>(ext, ext + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SharedVector, ViewAliasingAnotherControlBlock)
{
    auto sample = std::make_shared<std::vector<double>>(std::vector<double>{1.5, 2.5, 3.5});
    // The aliasing constructor points at the doubles but shares the control block of the whole
    // std::vector. That block does not carry the owning deleter, so the result counts as a view.
    const shared_vector<const double> view(std::shared_ptr<const double>(sample, sample->data()), 1, 2, 2);
    EXPECT_EQ(sample.use_count(), 2);
    EXPECT_EQ(contents(view), (std::vector<double>{2.5, 3.5}));
    EXPECT_FALSE(view.owns_storage());

    // The view now holds the last reference, which keeps the std::vector and its elements alive.
    sample.reset();
    EXPECT_EQ(view[1], 3.5);
}

TEST(SharedVector, FailedAllocationKeepsValue)
{
    // The claimed capacity is never touched: the next one overflows new[] sizing.
    int ext[2] = {5, 6};
    // With a 4-byte int and a 64-bit size_t this is 2^62 elements, whose byte size no longer fits
    // size_t. new[] then throws std::bad_array_new_length, which derives from std::bad_alloc,
    // before any member of the view has changed.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / sizeof(int) + 1;
    shared_vector<int> view(ext, no_op_deleter(), 0, 2, huge);
    EXPECT_THROW(view.push_back(7), std::bad_alloc);
    EXPECT_EQ(view.data(), ext);
    EXPECT_EQ(view.capacity(), huge);
    EXPECT_EQ(contents(view), (std::vector<int>{5, 6}));
}

TEST(SharedVector, BoolElements)
{
    // The storage is a plain bool array with real references and pointers, unlike the packed
    // std::vector<bool> that contents() returns.
    shared_vector<bool> v(new bool[2]{true, false}, 0, 2);
    v.push_back(true);
    const auto frozen = freeze(std::move(v));
    EXPECT_EQ(contents(frozen), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(frozen.owns_storage());
}

TEST(SharedVector, MakeOwnedConstVector)
{
    const std::vector<bool> bits{false, true, true};
    const auto from_range = make_shared_vector<const bool>(bits.begin(), bits.end());
    const auto from_list = make_shared_vector<const unsigned short>({7, 8});
    // Even an empty list goes through new int[0], which yields a pointer that is not null.
    const auto nothing = make_shared_vector<const int>({});

    EXPECT_EQ(contents(from_range), bits);
    EXPECT_EQ(contents(from_list), (std::vector<unsigned short>{7, 8}));
    EXPECT_TRUE(from_range.owns_storage());
    EXPECT_TRUE(from_list.owns_storage());
    EXPECT_TRUE(nothing.empty());
    // The frozen form is tagged like its writable source.
    EXPECT_NE(std::get_deleter<default_array_deleter<unsigned short*>>(from_list.dataPtr()), nullptr);
}

template <class T>
class SharedVectorElement : public ::testing::Test {
};
using ElementTypes = ::testing::Types<bool, double, float, int, unsigned int, unsigned short>;
TYPED_TEST_SUITE(SharedVectorElement, ElementTypes);

TYPED_TEST(SharedVectorElement, AppendFreezeRead)
{
    using T = TypeParam;
    // 0 and 1 are the values that every listed type, bool included, can hold without loss.
    const std::vector<T> values{T(1), T(0), T(1)};
    shared_vector<T> v;
    // Starting from nothing, the capacity goes 1, 2, 4, so each of the three appends reallocates.
    for (const T& x : values) v.push_back(x);
    shared_vector<const T> frozen = freeze(std::move(v));
    const shared_vector<const T> copy = frozen;
    EXPECT_EQ(contents(copy), values);
    EXPECT_EQ(frozen.use_count(), 2);
    EXPECT_TRUE(copy.owns_storage());
}

}  // namespace
