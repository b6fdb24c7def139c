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

    explicit NoCopySequenceGetter(V* sequence) : m_sequence(sequence)
    {
        if (m_sequence != nullptr)
            rebuildView();
    }

    // A copy would point into a sample it does not belong to.
    NoCopySequenceGetter(const NoCopySequenceGetter&) = delete;
    NoCopySequenceGetter& operator=(const NoCopySequenceGetter&) = delete;

    // The source is left without a sequence.
    NoCopySequenceGetter(NoCopySequenceGetter&& other) noexcept
        : m_sequence(std::exchange(other.m_sequence, nullptr)), m_view(std::move(other.m_view))
    {
    }

    NoCopySequenceGetter& operator=(NoCopySequenceGetter&& other) noexcept
    {
        if (this != &other) {
            m_sequence = std::exchange(other.m_sequence, nullptr);
            m_view = std::move(other.m_view);
        }
        return *this;
    }

    // The getter hands out copies of this, which share its storage.
    const value_type& view() const noexcept { return m_view; }

    V* sequence() const noexcept { return m_sequence; }

protected:
    ~NoCopySequenceGetter() = default;

    // The view over the sequence's current elements. The previous view is
    // released first, so a failure leaves an empty view rather than a stale one.
    void rebuildView()
    {
        m_view = value_type();
        if constexpr (std::is_same<E, bool>::value) {
            shared_vector<bool> bits;
            for (const bool b : *m_sequence)
                bits.push_back(b);
            m_view = freeze(std::move(bits));
        } else {
            // A pointer without an owner: the view neither keeps nor frees the
            // sample's storage, and neither building nor copying it allocates
            // or counts references.
            m_view = value_type(std::shared_ptr<const E>(std::shared_ptr<const E>(), m_sequence->data()), 0,
                                m_sequence->size(), m_sequence->capacity());
        }
    }

    V* m_sequence = nullptr;
    value_type m_view;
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
    using typename Getter::value_type;
    using Getter::Getter;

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
            const bool self = &src == &this->m_view;
            this->m_view = value_type();
            if (self) {
                this->m_sequence->clear();
                return;
            }
            copyIntoSequence(src.data(), src.size());
            if (src.owns_storage()) {
                this->m_view = std::move(src);
            } else {
                src = value_type();
                this->rebuildView();
            }
        }
    }

    // Refresh from another sample's sequence: nothing of the source is kept.
    void assignFromDds(const V& source)
    {
        if (&source != this->m_sequence)
            *this->m_sequence = source;
        this->rebuildView();
    }

private:
    void assignBits(const value_type& src)
    {
        V& sequence = *this->m_sequence;
        sequence.resize(src.size());
        for (std::size_t i = 0; i < src.size(); ++i)
            sequence[i] = src[i];
        if (&src == &this->m_view)
            return;
        if (src.owns_storage())
            this->m_view = src;
        else
            this->rebuildView();
    }

    // Replaces the sequence's elements by [p, p + n). The range may lie in the
    // sequence's own storage (a window of one of our own views), so the copy
    // must be defined for overlapping ranges.
    void copyIntoSequence(const E* p, std::size_t n)
    {
        static_assert(std::is_trivially_copyable<E>::value, "numeric elements only");
        V& sequence = *this->m_sequence;
        const E* first = sequence.data();
        const std::less<const E*> before;
        const bool inside = n != 0 && first != nullptr && !before(p, first) && before(p, first + sequence.capacity());
        if (!inside) {
            // Exactly n elements are allocated when the storage is too small.
            sequence.assign(p, p + n);
        } else if (!before(first + sequence.size(), p + n)) {
            if (p != first)
                std::memmove(sequence.data(), p, n * sizeof(E));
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
