#pragma once
// What a message on a client's receive socket says, decided from its frames
// alone: topic frame, middleware header with the id of the request answered,
// and the reply. The frames are network input; nothing here trusts them.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/unknown_field_set.h>

#include "mox/wql/payload.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

enum class ReplyVerdict {
    TOPIC_FRAME_SHORT,  // frame 1 shorter than a topic frame
    VERSION_MISMATCH,   // a peer of another protocol version
    MISSING_FRAMES,     // no frame 2, or no frame 3
    BAD_HEADER,         // frame 2 is no middleware header
    NO_SAMPLE_SEQ,      // the header names no request
    UNRECOGNISED,       // frame 3 is no reply
    REPLY,              // `reply` answers request `id`
    UNKNOWN_CODE,       // request `id` was answered with a code the middleware does not know
};

template <typename TRep>
struct ReplyMessage {
    ReplyVerdict verdict = ReplyVerdict::TOPIC_FRAME_SHORT;
    std::uint32_t topicId = 0;  // from frame 1, when it is long enough
    std::uint32_t version = 0;
    std::int32_t id = 0;        // when the header names a request
    std::optional<TRep> reply;  // REPLY
    std::int64_t code = 0;      // UNKNOWN_CODE, with the header's message if it has one
    std::optional<std::string> message;
};

// Protobuf takes sizes as int: anything longer is refused before it is read.
inline bool fitsProtobuf(std::size_t size)
{
    return size <= static_cast<std::size_t>(INT_MAX);
}

// A completion code outside the middleware's CompletionCode: proto2 keeps it
// among the header's unknown fields, and the header then has no code.
inline std::optional<std::int64_t> unknownCode(const wql::rr::ReplyHeader& header)
{
    if (header.has_code()) return std::nullopt;
    const auto& unknown = header.GetReflection()->GetUnknownFields(header);
    for (int i = unknown.field_count() - 1; i >= 0; --i) {  // the last one counts, as when parsed
        const auto& field = unknown.field(i);
        if (field.number() == wql::rr::ReplyHeader::kCodeFieldNumber &&
            field.type() == google::protobuf::UnknownField::TYPE_VARINT) {
            // An enumeration value is a 32-bit number, sign-extended on the wire.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(field.varint()));
        }
    }
    return std::nullopt;
}

// Field 1 is a bare ReplyHeader's code and a reply's header: a bare header
// whose field 1 came length-delimited was read from a reply that did not
// decode (one that lacks a required field), and is no bare header.
inline bool heldAReplyHeader(const wql::rr::ReplyHeader& header)
{
    const auto& unknown = header.GetReflection()->GetUnknownFields(header);
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (unknown.field(i).number() == wql::rr::ReplyHeader::kCodeFieldNumber &&
            unknown.field(i).type() == google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) {
            return true;
        }
    }
    return false;
}

// Frame 3: a TRep, else a bare ReplyHeader as the header of an otherwise
// empty TRep; a header without a code reads as code 0, one with a code the
// middleware does not know is UNKNOWN_CODE; anything else is UNRECOGNISED.
// Both parses are quiet: the second is the usual road of a bare header.
template <typename TRep>
void decodeReply(const void* data, std::size_t length, ReplyMessage<TRep>& out)
{
    TRep reply;
    if (!util::payload::decode(reply, data, length)) {
        reply.Clear();
        if (!util::payload::decode(*reply.mutable_header(), data, length) || heldAReplyHeader(reply.header())) {
            out.verdict = ReplyVerdict::UNRECOGNISED;
            return;
        }
    }
    if (const auto code = unknownCode(reply.header())) {
        out.code = *code;
        if (reply.header().has_message()) out.message = reply.header().message();
        out.verdict = ReplyVerdict::UNKNOWN_CODE;
        return;
    }
    out.reply.emplace(std::move(reply));
    out.verdict = ReplyVerdict::REPLY;
}

template <typename TRep>
ReplyMessage<TRep> readReplyMessage(const std::vector<std::string>& frames, std::uint32_t protocolVersion)
{
    ReplyMessage<TRep> out;
    if (frames.empty() || frames[0].size() < util::FRAME0_SIZE) return out;
    out.topicId = util::getFrame0TopicId(frames[0]);
    out.version = util::getFrame0Version(frames[0]);
    if (out.version != protocolVersion) {
        out.verdict = ReplyVerdict::VERSION_MISMATCH;
        return out;
    }
    out.verdict = ReplyVerdict::MISSING_FRAMES;
    if (frames.size() < 2) return out;
    wql::rr::WqlHeader header;
    if (!fitsProtobuf(frames[1].size()) || !header.ParseFromString(frames[1])) {
        out.verdict = ReplyVerdict::BAD_HEADER;
        return out;
    }
    if (frames.size() < 3) return out;
    if (!header.has_sampleseq()) {
        out.verdict = ReplyVerdict::NO_SAMPLE_SEQ;
        return out;
    }
    out.id = static_cast<std::int32_t>(header.sampleseq());
    decodeReply(frames[2].data(), frames[2].size(), out);
    return out;
}

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
