#pragma once
// How both engines take a data entity as their own adapter: each accepts only
// the adapters of its flavour and refuses any other implementation of the
// type with its own text.

#include <type_traits>
#include <typeinfo>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// Whether a T can be taken as an ST without a hierarchy walk: not when T is a
// virtual base of ST.
template <class ST, class T, class = void>
struct IsStaticDowncast : std::false_type {
};
template <class ST, class T>
struct IsStaticDowncast<ST, T, std::void_t<decltype(static_cast<const ST*>(std::declval<const T*>()))>>
    : std::true_type {
};

// `data` as ST; otherwise `refusal` is logged at ERROR through the caller's
// logger and thrown as IllegalStateException.
template <class ST, class T>
const ST& adapterOf(const T& data, log4cplus::Logger& logger, const char* refusal)
{
    if constexpr (IsStaticDowncast<ST, T>::value) {
        // The exact type is the common case and needs no hierarchy walk.
        if (typeid(data) == typeid(ST)) return static_cast<const ST&>(data);
    }
    if (const auto* impl = dynamic_cast<const ST*>(&data)) return *impl;
    LOG4CPLUS_ERROR(logger, refusal);
    throw IllegalStateException(refusal);
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
