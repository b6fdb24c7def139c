#pragma once
// The identifiers under which a type is known to the process-wide type-object
// registry: the complete identifier first, the minimal one (or none) second.

#include <fastrtps/types/TypeIdentifier.h>

namespace tarn {
namespace mox {
namespace dds {

struct TypeIdentifierPair {
    eprosima::fastrtps::types::TypeIdentifier type_identifier1;
    eprosima::fastrtps::types::TypeIdentifier type_identifier2;
};

}  // namespace dds
}  // namespace mox
}  // namespace tarn
