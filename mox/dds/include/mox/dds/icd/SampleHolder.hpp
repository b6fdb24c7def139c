#pragma once
// The holder through which an adapter keeps its DDS sample: owning or borrowing
// according to the deleter it carries.

#include <memory>
#include <new>
#include <stdexcept>

#include "mox/dds/icd/Deleters.hpp"

namespace tarn {
namespace mox {
namespace icd {
namespace dds {

template <class D>
using SampleHolder = std::unique_ptr<D, void (*)(D*)>;

// A new default-valued sample that the holder owns. The non-throwing allocation
// lets a failure surface with the system's own text.
template <class D>
SampleHolder<D> ownedSample()
{
    D* sample = new (std::nothrow) D();
    if (sample == nullptr) throw std::runtime_error("failed to create a DDS sample");
    return SampleHolder<D>(sample, &ddsSampleDeleter<D>);
}

// A holder of someone else's sample (null gives an empty holder).
template <class D>
SampleHolder<D> borrowedSample(D* sample) noexcept
{
    return SampleHolder<D>(sample, &noOpDeleter<D>);
}

// Address of a member of the held sample; null in a placeholder (empty holder).
template <class D, class M>
M* memberOf(const SampleHolder<D>& holder, M D::*member) noexcept
{
    return holder ? &(holder.get()->*member) : nullptr;
}

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
