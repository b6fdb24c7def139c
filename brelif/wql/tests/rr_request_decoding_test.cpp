// Checking and decoding the requests a server reads, without sockets: the
// committed fuzz seeds are decided as they were made for, every truncation and
// single-byte corruption of them is served safely, and sizes protobuf cannot
// take are refused unread.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "brelif/wql/AsyncPsCmdsImpl.hpp"
#include "brelif/wql/AsyncSaCmdsImpl.hpp"
#include "mox/rr/detail/RequestDecoding.hpp"
#include "mox/testing/SeedCorpus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using tarn::mox::rr::detail::RequestVerdict;
using Bytes = tarn::mox::testing::Seed;

std::map<std::string, Bytes> seeds()
{
    return tarn::mox::testing::readSeeds(RR_REQUEST_CORPUS);
}

template <typename Service>
RequestVerdict verdictOf(const Bytes& seed)
{
    tarn::mox::wql::rr::WqlHeader header;
    EXPECT_TRUE(header.ParseFromArray(seed.data() + 2, seed[1]));
    auto verdict = tarn::mox::rr::detail::checkRequest<Service>(header, (seed[0] & 2) != 0);
    if (verdict != RequestVerdict::DECODED) return verdict;
    typename Service::Request request;
    return tarn::mox::rr::detail::decodeRequest(seed.data() + 2 + seed[1], seed.size() - 2 - seed[1], request);
}

TEST(RrRequestDecoding, SeedsAreDecidedAsTheyWereMade)
{
    const std::map<std::string, RequestVerdict> expected = {
        {"ps-poweron", RequestVerdict::DECODED},
        {"ps-setmirrorposition", RequestVerdict::DECODED},
        {"ps-setactuationmode", RequestVerdict::DECODED},
        {"ps-no-command", RequestVerdict::DECODED},
        {"ps-missing-frame", RequestVerdict::MISSING_FRAME},
        {"sa-setmirrorshape", RequestVerdict::DECODED},
        {"sa-setlegposition", RequestVerdict::DECODED},
        {"sa-wrong-hash", RequestVerdict::TYPE_HASH_MISMATCH},
    };
    const auto corpus = seeds();
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [name, seed] : corpus) {
        const auto verdict =
            (seed[0] & 1) ? verdictOf<brelif::wql::SaCmdsService>(seed) : verdictOf<brelif::wql::PsCmdsService>(seed);
        EXPECT_EQ(verdict, expected.at(name)) << name;
    }
}

TEST(RrRequestDecoding, SizesProtobufCannotTakeAreRefusedUnread)
{
    brelif::wql::PsCmdsService::Request request;
    const std::uint8_t byte = 0;
    // The data behind the size is never read: one byte stands for all of it.
    EXPECT_EQ(tarn::mox::rr::detail::decodeRequest(&byte, static_cast<std::size_t>(INT_MAX) + 1, request),
              RequestVerdict::UNPARSABLE);
    EXPECT_EQ(tarn::mox::rr::detail::decodeRequest(&byte, (std::size_t{1} << 32) + 4, request),
              RequestVerdict::UNPARSABLE);
}

TEST(RrRequestDecoding, SeedsAndTheirNeighboursAreServedSafely)
{
    for (const auto& [name, seed] : seeds()) tarn::mox::testing::replayWithNeighbours(seed, LLVMFuzzerTestOneInput);
}

}  // namespace
