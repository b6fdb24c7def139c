// The messages on a command client's receive socket are network input:
// reading any frames as a reply must neither crash nor leak, and what is
// accepted must hold together. The input is cut into frames: the first byte
// gives their number (0 to 4), each frame is a 16-bit little-endian length and
// that many bytes (fewer at the end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "Brelif.pb.h"
#include "mox/rr/CompletionCode.hpp"
#include "mox/rr/detail/ReplyMessage.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace {

using tarn::mox::rr::detail::ReplyVerdict;

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "reply fuzz: %s\n", what);
    std::abort();
}

std::vector<std::string> framesOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> frames;
    if (size == 0) return frames;
    const std::size_t count = data[0] % 5;
    std::size_t at = 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (at + 2 <= size) length = data[at] | (data[at + 1] << 8);
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        frames.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    return frames;
}

template <typename TRep>
void read(const std::vector<std::string>& frames)
{
    auto message = tarn::mox::rr::detail::readReplyMessage<TRep>(frames, tarn::mox::WqlMox::WQL_VERSION);
    switch (message.verdict) {
    case ReplyVerdict::REPLY:
        if (!message.reply || !message.reply->IsInitialized()) broken("an accepted reply is incomplete");
        try {
            tarn::mox::rr::checkCompletion(message.reply->header());
        } catch (const tarn::mox::MoxException&) {
        }
        (void)message.reply->data().ByteSizeLong();
        break;
    case ReplyVerdict::UNKNOWN_CODE:
        if (tarn::mox::wql::rr::CompletionCode_IsValid(static_cast<int>(message.code))) {
            broken("a known code was taken for an unknown one");
        }
        (void)tarn::mox::rr::completionFailure(message.code, message.message ? &*message.message : nullptr);
        break;
    default:
        if (message.reply) broken("a refused message holds a reply");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Protobuf reports every ill-formed UTF-8 string; that is no finding here.
    const google::protobuf::LogSilencer quiet;
    const auto frames = framesOf(data, size);
    if (frames.empty()) return 0;
    read<generated::wql::brelif::PsCmds_Reply>(frames);
    read<generated::wql::brelif::SaCmds_Reply>(frames);
    return 0;
}
