#pragma once
// Enumeration arrays of a DDS sample: the sample's sequence holds the DDS
// enumeration, the model travels in its own enumeration type, so the adapter
// keeps a converted mirror of the sequence.

#include <cstddef>
#include <utility>
#include <vector>

namespace tarn {
namespace mox {
namespace icd {
namespace dds {

// E is the model's enumeration, D the DDS one. Values outside the enumerators
// pass through unchanged in both directions.
template <class E, class D>
class MirroredSequence {
public:
    // No sequence: the member of a placeholder adapter.
    MirroredSequence() noexcept = default;

    explicit MirroredSequence(std::vector<D>* sequence) : sequence_(sequence)
    {
        if (sequence_ != nullptr) mirror_ = converted<E>(*sequence_);
    }

    MirroredSequence(const MirroredSequence&) = delete;
    MirroredSequence& operator=(const MirroredSequence&) = delete;

    // The source is left without a sequence.
    MirroredSequence(MirroredSequence&& other) noexcept
        : sequence_(std::exchange(other.sequence_, nullptr)), mirror_(std::move(other.mirror_))
    {
    }

    MirroredSequence& operator=(MirroredSequence&& other) noexcept
    {
        if (this != &other) {
            sequence_ = std::exchange(other.sequence_, nullptr);
            mirror_ = std::move(other.mirror_);
        }
        return *this;
    }

    const std::vector<E>& mirror() const noexcept { return mirror_; }

    std::vector<D>* sequence() const noexcept { return sequence_; }

    // Both the mirror and the sequence take the values (or neither, on failure).
    void assign(const std::vector<E>& values)
    {
        std::vector<E> mirror(values);
        fill(*sequence_, mirror);
        mirror_.swap(mirror);
    }

    // Refresh from another sample's sequence.
    void assignFromDds(const std::vector<D>& source)
    {
        std::vector<E> mirror = converted<E>(source);
        fill(*sequence_, mirror);
        mirror_.swap(mirror);
    }

private:
    template <class To, class From>
    static std::vector<To> converted(const std::vector<From>& from)
    {
        std::vector<To> to(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) to[i] = static_cast<To>(from[i]);
        return to;
    }

    // Resized in place (new entries 0, surplus dropped), then filled element by element.
    static void fill(std::vector<D>& sequence, const std::vector<E>& values)
    {
        sequence.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) sequence[i] = static_cast<D>(values[i]);
    }

    std::vector<D>* sequence_ = nullptr;
    std::vector<E> mirror_;
};

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
