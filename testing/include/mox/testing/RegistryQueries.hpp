#pragma once
// Test helpers: what Fast DDS's type-object registry holds under a name.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fastrtps/types/TypeObjectFactory.h>

#include "mox/dds/xtypes/Registry.hpp"

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {
namespace testing {

namespace types = eprosima::fastrtps::types;

inline bool known(const std::string& name)
{
    TypeIdentifierPair ids;
    return xtypes::find(name, ids);
}

// The identifiers registered under `name`; a test failure when there are none.
inline TypeIdentifierPair registered(const std::string& name)
{
    TypeIdentifierPair ids;
    EXPECT_TRUE(xtypes::find(name, ids)) << name;
    return ids;
}

inline const types::CompleteStructType& complete_struct(const std::string& name)
{
    const types::TypeObject* object = registry().get_type_object(name, true);
    if (object == nullptr) {
        ADD_FAILURE() << name << " has no complete type object";
        static const types::CompleteStructType none;
        return none;
    }
    return object->complete().struct_type();
}

inline const types::MinimalStructType& minimal_struct(const std::string& name)
{
    const types::TypeObject* object = registry().get_type_object(name, false);
    if (object == nullptr) {
        ADD_FAILURE() << name << " has no minimal type object";
        static const types::MinimalStructType none;
        return none;
    }
    return object->minimal().struct_type();
}

inline std::vector<std::string> member_names(const types::CompleteStructType& s)
{
    std::vector<std::string> names;
    for (const auto& m : s.member_seq()) {
        names.push_back(m.detail().name());
    }
    return names;
}

}  // namespace testing
}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn

// For cases that need `name` still unregistered: the registry lives as long as
// the process, so such a case skips when run after others in one process.
#define SKIP_UNLESS_UNREGISTERED(name) \
    if (::tarn::mox::dds::xtypes::testing::known(name)) { \
        GTEST_SKIP() << name << " is registered already: run this case on its own"; \
    }
