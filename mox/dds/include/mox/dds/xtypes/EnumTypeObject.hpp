#pragma once
// Builds the type object of an enumeration, literal by literal, in its
// complete and minimal forms.

#include <cstdint>
#include <string>
#include <utility>

#include <fastrtps/types/TypeObject.h>

#include "mox/dds/TypeIdentifierPair.hpp"
#include "mox/dds/xtypes/Registry.hpp"
#include "mox/dds/xtypes/TypeIdentifiers.hpp"

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {

class EnumTypeObject {
public:
    EnumTypeObject(std::string type_name, types::BitBound bit_bound) : type_name_(std::move(type_name))
    {
        // Enumeration flags 0, not a bitmask, no annotations.
        complete_._d(types::EK_COMPLETE);
        complete_.complete()._d(types::TK_ENUM);
        types::CompleteEnumeratedType& complete = complete_.complete().enumerated_type();
        complete.header().common().bit_bound(bit_bound);
        complete.header().detail().type_name(type_name_);

        minimal_._d(types::EK_MINIMAL);
        minimal_.minimal()._d(types::TK_ENUM);
        minimal_.minimal().enumerated_type().header().common().bit_bound(bit_bound);
    }

    void add_literal(int32_t value, const std::string& name)
    {
        types::EnumeratedLiteralFlag flags;  // not the default literal
        flags.IS_DEFAULT(false);

        types::CompleteEnumeratedLiteral complete;
        complete.common().value(value);
        complete.common().flags(flags);
        complete.detail().name(name);
        complete_.complete().enumerated_type().literal_seq().push_back(complete);

        types::MinimalEnumeratedLiteral minimal;
        minimal.common().value(value);
        minimal.common().flags(flags);
        minimal.detail().name_hash(name_hash(name));
        minimal_.minimal().enumerated_type().literal_seq().push_back(minimal);
    }

    // Registers both forms under the type's name and fills `type_ids`; false
    // when the name is already registered for a different type.
    bool register_into(TypeIdentifierPair& type_ids) const
    {
        return register_type_objects(type_name_, complete_, minimal_, type_ids);
    }

private:
    std::string type_name_;
    types::TypeObject complete_;
    types::TypeObject minimal_;
};

}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
