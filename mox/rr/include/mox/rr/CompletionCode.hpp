#pragma once
// What a reply's completion code makes of a call: the code text, and the kind
// of exception that each code names.

#include <cstdint>
#include <string>

#include <boost/exception_ptr.hpp>

#include "mox/MoxException.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {

// "Code:<code> Message:<message>", "Unknown error message" without one.
inline std::string completionFailureText(std::int64_t code, const std::string* message)
{
    return "Code:" + std::to_string(code) + " Message:" + (message != nullptr ? *message : "Unknown error message");
}

// The failure of a call answered with the non-zero `code`: 7, 8 and 9 have
// kinds of their own, every other code (known to the middleware or not) is a
// plain tarn::mox::MoxException.
inline boost::exception_ptr completionFailure(std::int64_t code, const std::string* message)
{
    const std::string text = completionFailureText(code, message);
    switch (code) {
    case wql::rr::UNHANDLED_EXCEPTION:
        return boost::copy_exception(UnhandledRemoteException(text));
    case wql::rr::DATA_ENTITY_NULL:
        return boost::copy_exception(DataEntityNullException(text));
    case wql::rr::TYPE_HASH_MISMATCH:
        return boost::copy_exception(HashMismatchException(text));
    default:
        return boost::copy_exception(MoxException(text));
    }
}

// Returns for code 0 (also when the header carries none); throws the failure
// of any other code.
inline void checkCompletion(const wql::rr::ReplyHeader& header)
{
    if (header.code() == wql::rr::COMPLETED) return;
    boost::rethrow_exception(completionFailure(header.code(), header.has_message() ? &header.message() : nullptr));
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
