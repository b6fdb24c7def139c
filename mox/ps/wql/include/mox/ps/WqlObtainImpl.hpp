#pragma once

#include <type_traits>

#include <log4cplus/logger.h>

#include "mox/ps/detail/AdapterOf.hpp"
#include "tarn/mox/ps/WqlDataEntity.hpp"

namespace tarn {
namespace mox {
namespace ps {

// The engine accepts only data entities of its own flavour. Defined for wql
// adapters only, beside the DDS engine's obtainImpl for its own.
template <typename T, typename ST, std::enable_if_t<std::is_base_of<WqlDataEntity<T>, ST>::value, int> = 0>
const ST& obtainImpl(const T& value, log4cplus::Logger& logger)
{
    return detail::adapterOf<ST>(value, logger,
                                 "data type for instance or value is incorrect. Not a Wql supported type");
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
