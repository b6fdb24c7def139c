#pragma once
// Array members of a DDS sample handed out as read-only shared vectors without
// copying: the sample's sequence and the value the getter returns.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "mox/dds/icd/Deleters.hpp"
#include "mox/utility/shared_vector.hpp"

namespace tarn {
namespace mox {
namespace icd {
namespace dds {

// The sample's sequence of one array member and its current value. Numeric
// elements are viewed in place; a std::vector<bool> packs its bits, so the
// value of a bool array is an owned copy.
template <class E, class V = std::vector<E>>
class NoCopySequenceGetter {
    static_assert(std::is_same<typename V::value_type, E>::value, "the sequence must hold elements of E");

public:
    using value_type = shared_vector<const E>;

    // No sequence: the member of a placeholder adapter.
    NoCopySequenceGetter() noexcept = default;

    explicit NoCopySequenceGetter(V* sequence) : sequence_(sequence)
    {
        if (sequence_ != nullptr) rebuildView();
    }

    // A copy would point into a sample it does not belong to.
    NoCopySequenceGetter(const NoCopySequenceGetter&) = delete;
    NoCopySequenceGetter& operator=(const NoCopySequenceGetter&) = delete;

    // The source is left without a sequence.
    NoCopySequenceGetter(NoCopySequenceGetter&& other) noexcept
        : sequence_(std::exchange(other.sequence_, nullptr)), view_(std::move(other.view_))
    {
    }

    NoCopySequenceGetter& operator=(NoCopySequenceGetter&& other) noexcept
    {
        if (this != &other) {
            sequence_ = std::exchange(other.sequence_, nullptr);
            view_ = std::move(other.view_);
        }
        return *this;
    }

    // The getter hands out copies of this, which share its storage.
    const value_type& view() const noexcept { return view_; }

    V* sequence() const noexcept { return sequence_; }

protected:
    ~NoCopySequenceGetter() = default;

    // The view over the sequence's current elements. The previous view is
    // released first, so a failure leaves an empty view rather than a stale one.
    void rebuildView()
    {
        view_ = value_type();
        if constexpr (std::is_same<E, bool>::value) {
            shared_vector<bool> bits;
            for (const bool b : *sequence_) bits.push_back(b);
            view_ = freeze(std::move(bits));
        } else {
            // A pointer without an owner: the view neither keeps nor frees the
            // sample's storage, and neither building nor copying it allocates
            // or counts references.
            view_ = value_type(std::shared_ptr<const E>(std::shared_ptr<const E>(), sequence_->data()), 0,
                               sequence_->size(), sequence_->capacity());
        }
    }

    V* sequence_ = nullptr;
    value_type view_;
};

// The setter, swapper and refresh of an array member. Every operation leaves the
// sequence holding the values the getter reports, which is what a writer sends.
//
// The view shares the caller's storage afterwards only when that storage was
// allocated for a vector: a view of another sample, of a loan or of a message
// lives no longer than its owner, so the view is then rebuilt over the sample's
// own sequence instead.
template <class E, class V = std::vector<E>>
class NoCopySequence : public NoCopySequenceGetter<E, V> {
    using Getter = NoCopySequenceGetter<E, V>;

public:
    using Getter::Getter;
    using typename Getter::value_type;

    // The sequence takes src's values; src is unchanged.
    void assign(const value_type& src)
    {
        if constexpr (std::is_same<E, bool>::value) {
            assignBits(src);
        } else {
            value_type handle(src);
            swap(handle);
        }
    }

    // The sequence takes src's values and the view src's storage; src is left
    // empty. A bool array cannot take storage over, so src stays as it was.
    void swap(value_type& src)
    {
        if constexpr (std::is_same<E, bool>::value) {
            assignBits(src);
        } else {
            // Never keep a view of storage that is about to be overwritten.
            const bool self = &src == &this->view_;
            this->view_ = value_type();
            if (self) {
                this->sequence_->clear();
                return;
            }
            copyIntoSequence(src.data(), src.size());
            if (src.owns_storage()) {
                this->view_ = std::move(src);
            } else {
                src = value_type();
                this->rebuildView();
            }
        }
    }

    // Refresh from another sample's sequence: nothing of the source is kept.
    void assignFromDds(const V& source)
    {
        if (&source != this->sequence_) *this->sequence_ = source;
        this->rebuildView();
    }

private:
    void assignBits(const value_type& src)
    {
        V& sequence = *this->sequence_;
        sequence.resize(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) sequence[i] = src[i];
        if (&src == &this->view_) return;
        if (src.owns_storage())
            this->view_ = src;
        else
            this->rebuildView();
    }

    // Replaces the sequence's elements by [p, p + n). The range may lie in the
    // sequence's own storage (a window of one of our own views), so the copy
    // must be defined for overlapping ranges.
    void copyIntoSequence(const E* p, std::size_t n)
    {
        static_assert(std::is_trivially_copyable<E>::value, "numeric elements only");
        V& sequence = *this->sequence_;
        const E* first = sequence.data();
        const std::less<const E*> before;
        const bool inside = n != 0 && first != nullptr && !before(p, first) && before(p, first + sequence.capacity());
        if (!inside) {
            // Exactly n elements are allocated when the storage is too small.
            sequence.assign(p, p + n);
        } else if (!before(first + sequence.size(), p + n)) {
            if (p != first) std::memmove(sequence.data(), p, n * sizeof(E));
            sequence.resize(n);
        } else {
            // A window reaching past the live elements: take a copy first.
            V copy(p, p + n);
            sequence.swap(copy);
        }
    }
};

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
