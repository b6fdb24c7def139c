#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace ps {

// The engine accepts only data entities of its own flavour.
template <typename T, typename ST>
const ST& obtainImpl(const T& value, log4cplus::Logger& logger)
{
    const auto* impl = dynamic_cast<const ST*>(&value);
    if (impl == nullptr) {
        static const char* const text = "data type for instance or value is incorrect. Not a Wql supported type";
        LOG4CPLUS_ERROR(logger, text);
        throw IllegalStateException(text);
    }
    return *impl;
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
