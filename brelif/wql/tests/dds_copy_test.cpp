// copy takes any implementation of a type: from a DDS adapter it gives the
// same entity as from a wql adapter with the same values.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "brelif_dds_pairs.hpp"
#include "brelif_samples.hpp"

namespace {

template <class P>
class CopyAcrossFlavours : public ::testing::Test {
};
TYPED_TEST_SUITE(CopyAcrossFlavours, samples::DdsPairs);

TYPED_TEST(CopyAcrossFlavours, FromDdsEqualsFromWql)
{
    using Wql = typename TypeParam::first_type;
    using Dds = typename TypeParam::second_type;
    Wql wql;
    Dds dds;
    samples::fill(wql);
    samples::fill(dds);

    Wql fromWql, fromDds;
    fromWql.copy(wql);
    fromDds.copy(dds);
    samples::expectSame(fromWql, fromDds);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*fromWql.getWqlMessage(), *fromDds.getWqlMessage()));
}

}  // namespace
