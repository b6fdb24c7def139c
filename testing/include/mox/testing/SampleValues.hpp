#pragma once
// Distinct, non-default member values for test samples, derived from the
// member's position and the element's index, and comparisons through the
// model's accessors (so any implementation of a type can be compared).

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "kivif/CommonSvParameters.hpp"
#include "mox/testing/PlainCommon.hpp"
#include "mox/utility/shared_vector.hpp"

namespace samples {

// Non-default for every member: scalars are never 0, false or empty.
template <typename E>
E value(int member, std::size_t index = 0)
{
    const int i = member + static_cast<int>(index);
    if constexpr (std::is_same_v<E, bool>)
        return index == 0 ? true : (i % 2 == 0);
    else if constexpr (std::is_enum_v<E>)
        return static_cast<E>(1 + i % 2);  // 0 is the default enumerator
    else if constexpr (std::is_same_v<E, std::string>)
        return "member " + std::to_string(member);
    else if constexpr (std::is_same_v<E, unsigned short>)
        return static_cast<E>(65535 - i);
    else if constexpr (std::is_same_v<E, unsigned int>)
        return 4000000000u - static_cast<unsigned int>(i);
    else if constexpr (std::is_same_v<E, int>)
        return -1000 * member - static_cast<int>(index);
    else
        return static_cast<E>(member + 0.25 * static_cast<double>(index + 1));
}

template <typename E>
tarn::mox::shared_vector<const E> values(int member, std::size_t n)
{
    std::vector<E> v;
    for (std::size_t j = 0; j < n; ++j) v.push_back(value<E>(member, j));
    return tarn::mox::make_shared_vector<const E>(v.begin(), v.end());
}

template <typename E>
std::vector<E> enumValues(int member, std::size_t n)
{
    std::vector<E> v;
    for (std::size_t j = 0; j < n; ++j) v.push_back(static_cast<E>((member + j) % 3));
    return v;
}

template <typename E>
std::vector<E> toVector(const tarn::mox::shared_vector<const E>& v)
{
    return std::vector<E>(v.begin(), v.end());
}
template <typename E>
std::vector<E> toVector(const std::vector<E>& v)
{
    return v;
}

// Common parameters of an application's own implementation.
inline std::shared_ptr<kivif::CommonSvParameters> commonValues()
{
    return std::make_shared<kivif::testing::PlainCommon>(1765000000.125, true, "shown");
}

inline void expectSameCommon(const kivif::CommonSvParameters& a, const kivif::CommonSvParameters& b)
{
    EXPECT_EQ(a.getTimestamp(), b.getTimestamp()) << "common.timestamp";
    EXPECT_EQ(a.getQuality(), b.getQuality()) << "common.quality";
    EXPECT_EQ(a.getDisplay_value(), b.getDisplay_value()) << "common.display_value";
}

}  // namespace samples
