#pragma once
// Array members of wql data entities: conversions between the protobuf
// repeated fields that hold them and the values the data model carries.

#include <climits>
#include <cstddef>
#include <memory>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "mox/utility/shared_vector.hpp"

namespace tarn {
namespace mox {
namespace util {
namespace list {

// Owner policy of pointers into storage that a protobuf message owns (array
// views, views of sub-messages, wrapping adapters): the control block only
// counts references, the message alone frees.
template <typename P = void>
struct NoopDeleter {
    template <typename U>
    void operator()(U*) const noexcept
    {
    }
};

// A view of the field's elements, no copy. It does not keep the message alive
// and ends with any write to the field.
template <typename E>
shared_vector<const E> createSharedVector(const google::protobuf::RepeatedField<E>& field)
{
    // Without storage the field's pointer may be its arena, not elements.
    if (field.Capacity() == 0) return shared_vector<const E>();
    return shared_vector<const E>(field.data(), NoopDeleter<E*>(), 0, static_cast<std::size_t>(field.size()),
                                  static_cast<std::size_t>(field.Capacity()));
}

// An owned copy, for fields whose stored form differs from the element type
// (uint16_t held in 32 bits: the low 16 bits are kept) or that no view fits.
template <typename E, typename F>
shared_vector<const E> createSharedVectorCopy(const google::protobuf::RepeatedField<F>& field)
{
    const std::size_t n = static_cast<std::size_t>(field.size());
    std::unique_ptr<E[]> a(new E[n]);
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<E>(field.Get(static_cast<int>(i)));
    return shared_vector<const E>(a.release(), 0, n);
}

// A copy of an enumeration field; the field holds only valid enumerators.
template <typename E>
std::vector<E> createVector(const google::protobuf::RepeatedField<int>& field)
{
    std::vector<E> out;
    out.reserve(static_cast<std::size_t>(field.size()));
    for (int v : field) out.push_back(static_cast<E>(v));
    return out;
}

namespace detail {

template <typename F>
void clearForCount(google::protobuf::RepeatedField<F>& field, std::size_t count)
{
    field.Clear();
    // The storage stays: a member set again with the same length allocates nothing.
    if (count <= static_cast<std::size_t>(INT_MAX)) field.Reserve(static_cast<int>(count));
}

}  // namespace detail

// Replaces the field's elements by the visible elements of `values`, which may
// view this very field (the elements then move down or stay in place).
template <typename F, typename E>
void assign(google::protobuf::RepeatedField<F>& field, const shared_vector<const E>& values)
{
    const std::size_t n = values.size();
    const E* data = values.data();
    detail::clearForCount(field, n);
    for (std::size_t i = 0; i < n; ++i) field.Add(static_cast<F>(data[i]));
}

// Replaces the field's elements by the elements of `values` that `isValid`
// accepts; the others are dropped, never stored.
template <typename E>
void assignValid(google::protobuf::RepeatedField<int>& field, const std::vector<E>& values, bool (*isValid)(int))
{
    detail::clearForCount(field, values.size());
    for (E v : values) {
        const int n = static_cast<int>(v);
        if (isValid(n)) field.Add(n);
    }
}

}  // namespace list
}  // namespace util
}  // namespace mox
}  // namespace tarn
