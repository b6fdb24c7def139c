#pragma once

#include <cstdint>
#include <string>

#include "mox/MoxException.hpp"
#include "tarn/mox/future.hpp"

namespace tarn {
namespace mox {
namespace rr {

// The result of an asynchronous command, waited for at most `timeoutMs`;
// TimeoutException "timeout" when it is not there by then (the request stays
// pending in its client). A failure is rethrown with its own kind. Not on the
// client's continuation thread, where the result would wait behind the caller.
inline std::string waitForResult(future<std::string> result, std::int64_t timeoutMs)
{
    if (result.wait_for(boost::chrono::milliseconds(timeoutMs)) != boost::future_status::ready) {
        throw TimeoutException("timeout");
    }
    return result.get();
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
