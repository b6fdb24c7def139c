#pragma once

#include <cstdint>

namespace tarn {
namespace mox {
namespace rr {

// The type hash of the service whose requests are TReq, written into every
// request. Each binding specialises it for its services:
//   template <> struct ServiceTypeHash<PsCmds_Request> { static constexpr std::uint32_t value = ...; };
template <typename TReq>
struct ServiceTypeHash;

}  // namespace rr
}  // namespace mox
}  // namespace tarn
