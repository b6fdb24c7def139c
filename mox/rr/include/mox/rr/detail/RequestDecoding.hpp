#pragma once
// The checks of a request that reached a service, in their order, and its
// decoding: network input, trusted in nothing. Service is as for
// ServiceAdapter.

#include <cstddef>

#include "mox/wql/payload.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

enum class RequestVerdict {
    MISSING_FRAME,       // no request frame after the header
    TYPE_HASH_MISMATCH,  // the header names another service's type
    UNPARSABLE,          // the frame is no complete request
    DECODED,             // `out` holds the request
};

// Checks what the header says before the request frame is read: a refusal
// leaves the frame unread.
template <typename Service>
RequestVerdict checkRequest(const wql::rr::WqlHeader& header, bool hasFrame)
{
    if (!hasFrame) return RequestVerdict::MISSING_FRAME;
    if (header.has_typehash() && header.typehash() != 0 && header.typehash() != Service::TYPE_HASH) {
        return RequestVerdict::TYPE_HASH_MISMATCH;
    }
    return RequestVerdict::DECODED;
}

// The request frame: DECODED into `out`, or UNPARSABLE. Quietly: a request
// that lacks a required field is answered, not logged.
template <typename Request>
RequestVerdict decodeRequest(const void* frame, std::size_t size, Request& out)
{
    return util::payload::decode(out, frame, size) ? RequestVerdict::DECODED : RequestVerdict::UNPARSABLE;
}

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
