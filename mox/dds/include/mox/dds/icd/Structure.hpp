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

    Structure(D* nested, std::shared_ptr<T> adapter) noexcept : m_nested(nested), m_adapter(std::move(adapter)) {}

    // An adapter A of T borrowing the nested structure, object and count in one
    // allocation; it never frees the structure, which belongs to the sample.
    template <class A>
    static Structure over(D* nested)
    {
        if (nested == nullptr)
            return Structure();
        return Structure(nested, std::make_shared<A>(SampleHolder<D>(nested, &noOpDeleter<D>)));
    }

    Structure(const Structure&) = delete;
    Structure& operator=(const Structure&) = delete;

    Structure(Structure&& other) noexcept
        : m_nested(std::exchange(other.m_nested, nullptr)), m_adapter(std::move(other.m_adapter))
    {
    }

    Structure& operator=(Structure&& other) noexcept
    {
        if (this != &other) {
            m_nested = std::exchange(other.m_nested, nullptr);
            m_adapter = std::move(other.m_adapter);
        }
        return *this;
    }

    // The same object on every call; holders see later writes to the sample.
    const std::shared_ptr<T>& adapter() const noexcept { return m_adapter; }

    D* nested() const noexcept { return m_nested; }

    // Copies src's values into the nested structure through the model's
    // member-wise assignment, so src may be of any implementation; src is not kept.
    void assign(const std::shared_ptr<T>& src)
    {
        if (!src)
            throw DataEntityNullException("Cannot set a nested structure from a null pointer");
        *m_adapter = *src;
    }

    // Refresh from another sample's nested structure.
    void assignFromDds(const D& source)
    {
        if (&source != m_nested)
            *m_nested = source;
    }

private:
    D* m_nested = nullptr;
    std::shared_ptr<T> m_adapter;
};

}  // namespace dds
}  // namespace icd
}  // namespace mox
}  // namespace tarn
