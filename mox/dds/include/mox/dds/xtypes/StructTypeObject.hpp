#pragma once
// Builds the type object of an appendable structure, member by member, in its
// complete form and, while every member type has one, its minimal form.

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

class StructTypeObject {
public:
    explicit StructTypeObject(std::string type_name) : type_name_(std::move(type_name))
    {
        types::StructTypeFlag flags;  // not nested, no hashed member ids
        flags.IS_APPENDABLE(true);

        complete_._d(types::EK_COMPLETE);
        complete_.complete()._d(types::TK_STRUCTURE);
        types::CompleteStructType& complete = complete_.complete().struct_type();
        complete.struct_flags(flags);
        complete.header().detail().type_name(type_name_);  // no base type, no annotations

        minimal_._d(types::EK_MINIMAL);
        minimal_.minimal()._d(types::TK_STRUCTURE);
        minimal_.minimal().struct_type().struct_flags(flags);
    }

    // Appends the next member, of the type whose identifiers `member_ids`
    // holds; false when the pair holds no complete identifier.
    bool add_member(types::MemberId id, const std::string& name, const TypeIdentifierPair& member_ids)
    {
        types::TypeIdentifier complete_type;
        if (!complete_identifier(member_ids, complete_type)) {
            return false;
        }
        types::StructMemberFlag flags;  // try-construct DISCARD; not optional, must-understand, key or external
        flags.TRY_CONSTRUCT1(true);

        types::CompleteStructMember complete;
        complete.common().member_id(id);
        complete.common().member_flags(flags);
        complete.common().member_type_id(complete_type);
        complete.detail().name(name);
        complete_.complete().struct_type().member_seq().push_back(complete);

        types::TypeIdentifier minimal_type;
        if (has_minimal_ && minimal_identifier(member_ids, minimal_type)) {
            types::MinimalStructMember minimal;
            minimal.common().member_id(id);
            minimal.common().member_flags(flags);
            minimal.common().member_type_id(minimal_type);
            minimal.detail().name_hash(name_hash(name));
            minimal_.minimal().struct_type().member_seq().push_back(minimal);
        } else {
            has_minimal_ = false;
        }
        return true;
    }

    // Registers the type object(s) under the type's name and fills `type_ids`;
    // false when the name is already registered for a different type.
    bool register_into(TypeIdentifierPair& type_ids) const
    {
        return register_type_objects(type_name_, complete_, has_minimal_ ? minimal_ : types::TypeObject{}, type_ids);
    }

    const types::TypeObject& complete() const noexcept { return complete_; }

private:
    std::string type_name_;
    types::TypeObject complete_;
    types::TypeObject minimal_;
    bool has_minimal_ = true;
};

}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
