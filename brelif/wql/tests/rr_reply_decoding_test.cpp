// Reading the messages of a client's receive socket, without sockets: the
// committed fuzz seeds give the verdict they were made for, every truncation
// and single-byte corruption of them is read safely, and sizes protobuf cannot
// take are refused before anything is read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "Brelif.pb.h"
#include "mox/rr/detail/ReplyMessage.hpp"
#include "mox/testing/SeedCorpus.hpp"
#include "tarn/mox/WqlMox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using tarn::mox::rr::detail::ReplyMessage;
using tarn::mox::rr::detail::ReplyVerdict;
using PsReply = generated::wql::brelif::PsCmds_Reply;
using Bytes = tarn::mox::testing::Seed;

std::map<std::string, Bytes> seeds()
{
    return tarn::mox::testing::readSeeds(RR_REPLY_CORPUS);
}

// The seeds' layout: a frame count, then 16-bit little-endian lengths and bytes.
std::vector<std::string> framesOf(const Bytes& seed)
{
    std::vector<std::string> frames(seed.at(0));
    std::size_t at = 1;
    for (auto& frame : frames) {
        const std::size_t length = seed.at(at) | seed.at(at + 1) << 8;
        frame.assign(reinterpret_cast<const char*>(seed.data()) + at + 2, length);
        at += 2 + length;
    }
    return frames;
}

TEST(RrReplyDecoding, SeedsReadAsTheyWereMade)
{
    struct Expected {
        ReplyVerdict verdict;
        std::int32_t id;
        std::int64_t code;
    };
    const std::map<std::string, Expected> expected = {
        {"ps-poweron-result", {ReplyVerdict::REPLY, 0, 0}},
        {"ps-command-failure", {ReplyVerdict::REPLY, 3, 0}},
        {"sa-setmirrorshape-result", {ReplyVerdict::REPLY, 1, 0}},
        {"code7-message", {ReplyVerdict::REPLY, 2, 7}},
        {"bare-header-code6", {ReplyVerdict::REPLY, 5, 6}},
        {"unknown-code", {ReplyVerdict::UNKNOWN_CODE, 6, 42}},
        {"unknown-code-bare-with-message", {ReplyVerdict::UNKNOWN_CODE, 7, 42}},
        {"other-version", {ReplyVerdict::VERSION_MISMATCH, 0, 0}},
        {"missing-reply-frame", {ReplyVerdict::MISSING_FRAMES, 0, 0}},
        {"surplus-frame", {ReplyVerdict::REPLY, 0, 0}},
    };
    const auto corpus = seeds();
    ASSERT_EQ(corpus.size(), expected.size()) << RR_REPLY_CORPUS;
    for (const auto& [name, seed] : corpus) {
        const Expected& e = expected.at(name);
        const auto m = tarn::mox::rr::detail::readReplyMessage<PsReply>(framesOf(seed), tarn::mox::WqlMox::WQL_VERSION);
        EXPECT_EQ(m.verdict, e.verdict) << name;
        EXPECT_EQ(m.id, e.id) << name;
        const std::int64_t code = m.reply ? static_cast<std::int64_t>(m.reply->header().code()) : m.code;
        EXPECT_EQ(code, e.code) << name;
    }
}

TEST(RrReplyDecoding, SizesProtobufCannotTakeAreRefusedUnread)
{
    // The size is refused before the bytes are looked at: one byte stands in
    // for more than 2 GiB.
    const char byte = 0;
    ReplyMessage<PsReply> message;
    tarn::mox::rr::detail::decodeReply(&byte, static_cast<std::size_t>(INT_MAX) + 1, message);
    EXPECT_EQ(message.verdict, ReplyVerdict::UNRECOGNISED);
    EXPECT_TRUE(tarn::mox::rr::detail::fitsProtobuf(INT_MAX));
    EXPECT_FALSE(tarn::mox::rr::detail::fitsProtobuf(static_cast<std::size_t>(INT_MAX) + 1));
    EXPECT_FALSE(tarn::mox::rr::detail::fitsProtobuf((std::size_t(1) << 32) + 5)) << "no wrap to a small size";
}

TEST(RrReplyDecoding, SeedsAndTheirNeighboursAreReadSafely)
{
    for (const auto& [name, seed] : seeds()) tarn::mox::testing::replayWithNeighbours(seed, LLVMFuzzerTestOneInput);
}

}  // namespace
