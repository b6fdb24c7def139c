#pragma once
// A nested structure of a DDS sample (the member `common`), presented as the
// model's type T through an adapter that reads and writes it in place.

#include <memory>
#include <utility>

#include "mox/MoxException.hpp"
#include "mox/dds/icd/SampleHolder.hpp"

namespace tarn {
namespace mox {
namespace icd {
namespace dds {

// T is the model's type, D the nested DDS structure.
template <class T, class D>
class Structure {
public:
    // Nothing nested: the member of a placeholder adapter.
    Structure() noexcept = default;

    Structure(D* nested, std::shared_ptr<T> adapter) noexcept : nested_(nested), adapter_(std::move(adapter)) {}

    // An adapter A of T borrowing the nested structure, object and count in one
    // allocation; it never frees the structure, which belongs to the sample.
    template <class A>
    static Structure over(D* nested)
    {
        if (nested == nullptr) return Structure();
        return Structure(nested, std::make_shared<A>(SampleHolder<D>(nested, &noOpDeleter<D>)));
    }

    Structure(const Structure&) = delete;
    Structure& operator=(const Structure&) = delete;

    Structure(Structure&& other) noexcept
        : nested_(std::exchange(other.nested_, nullptr)), adapter_(std::move(other.adapter_))
    {
    }

    Structure& operator=(Structure&& other) noexcept
    {
        if (this != &other) {
            nested_ = std::exchange(other.nested_, nullptr);
            adapter_ = std::move(other.adapter_);
        }
        return *this;
    }

    // The same object on every call; holders see later writes to the sample.
    const std::shared_ptr<T>& adapter() const noexcept { return adapter_; }

    D* nested() const noexcept { return nested_; }

    // Copies src's values into the nested structure through the model's
    // member-wise assignment, so src may be of any implementation; src is not kept.
    void assign(const std::shared_ptr<T>& src)
    {
        if (!src) throw DataEntityNullException("Cannot set a nested structure from a null pointer");
        *adapter_ = *src;
    }

    // Refresh from another sample's nested structure.
    void assignFromDds(const D& source)
    {
        if (&source != nested_) *nested_ = source;
    }

private:
    D* nested_ = nullptr;
    std::shared_ptr<T> adapter_;
};

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
