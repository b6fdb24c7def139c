#pragma once
// Owner policies of DDS samples and of views into them.

namespace tarn {
namespace mox {
namespace icd {
namespace dds {

// Deleter of a sample the adapter owns (a fresh sample, a clone, a copy of a read sample).
template <class D>
void ddsSampleDeleter(D* sample) noexcept
{
    delete sample;
}

// Deleter of a sample the adapter only borrows (a reader's loan): the lender frees it.
template <class D>
void noOpDeleter(D*) noexcept
{
}

// Owner policy of a shared vector that views a sample's sequence: the sample
// owns the elements, so the view releases nothing.
template <class E>
struct NoDeleter {
    void operator()(E*) const noexcept {}
};

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
