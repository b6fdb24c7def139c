// The requests a command server reads are network input: any header and
// request frame must be checked, decoded and dispatched to the command it
// selects (its arguments taken out of the request) without crash or leak, and
// what is accepted must hold together. Input: a byte whose bit 0 picks the
// service (PsCmds, SaCmds) and bit 1 says whether a request frame follows the
// header; a byte with the header's length; the header; the request frame (the
// rest).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/stubs/logging.h>

#include "brelif/wql/AsyncPsCmdsImpl.hpp"
#include "brelif/wql/AsyncSaCmdsImpl.hpp"
#include "mox/rr/detail/RequestDecoding.hpp"
#include "rr_test_services.hpp"
#include "wql.pb.h"

namespace {

using tarn::mox::rr::detail::RequestVerdict;

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "request fuzz: %s\n", what);
    std::abort();
}

// Stands for the adapter: runs the command at once and builds its result.
template <typename Return>
struct RunAtOnce {
    template <typename Failure, typename Command, typename FillResult, typename FillFailure>
    bool serve(std::string_view spanName, Command&& command, FillResult fillResult, FillFailure)
    {
        if (spanName.empty()) broken("a command without span name");
        Return result;
        fillResult(result, command().get());
        if (!result.IsInitialized()) broken("an incomplete result");
        (void)result.ByteSizeLong();
        return true;
    }
};

template <typename Service, typename Impl>
void serve(const tarn::mox::wql::rr::WqlHeader& header, bool hasFrame, const std::uint8_t* frame, std::size_t size)
{
    RequestVerdict verdict = tarn::mox::rr::detail::checkRequest<Service>(header, hasFrame);
    if (verdict != RequestVerdict::DECODED) return;
    typename Service::Request request;
    verdict = tarn::mox::rr::detail::decodeRequest(frame, size, request);
    if (verdict != RequestVerdict::DECODED) return;
    if (!request.IsInitialized() || !request.has_data()) broken("a decoded request is incomplete");
    Impl impl;
    RunAtOnce<typename Service::Return> run;
    (void)Service::dispatch(*request.mutable_data(), impl, run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);  // parse failures are expected here
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    const bool sa = (data[0] & 1) != 0;
    const bool hasFrame = (data[0] & 2) != 0;
    const std::size_t headerSize = std::min<std::size_t>(data[1], size - 2);
    tarn::mox::wql::rr::WqlHeader header;
    if (!header.ParseFromArray(data + 2, static_cast<int>(headerSize))) return 0;  // the server drops it
    const std::uint8_t* frame = data + 2 + headerSize;
    const std::size_t frameSize = size - 2 - headerSize;
    if (sa) {
        serve<brelif::wql::SaCmdsService, rrtest::AsyncSaService>(header, hasFrame, frame, frameSize);
    } else {
        serve<brelif::wql::PsCmdsService, rrtest::AsyncPsService>(header, hasFrame, frame, frameSize);
    }
    return 0;
}
