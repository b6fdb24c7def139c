#pragma once
// The process-wide type-object registry over Fast DDS 2.9's TypeObjectFactory.
//
// The factory keeps complete identifiers apart from minimal and fully
// descriptive ones; a name's pair joins them, the complete (or fully
// descriptive) identifier first. The factory keeps the first identifier added
// under a name and says nothing about a later, different one: registering
// reads the name back and answers false when it holds another type.

#include <string>

#include <fastrtps/types/TypeObjectFactory.h>

#include "mox/dds/TypeIdentifierPair.hpp"
#include "mox/dds/xtypes/TypeIdentifiers.hpp"

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {

inline types::TypeObjectFactory& registry()
{
    // 2.9 builds the factory on first use without a lock: two threads meeting
    // there build it twice and corrupt it. A function-local static of an inline
    // function is one object in the whole process, across libraries, and its
    // initialisation runs once.
    static types::TypeObjectFactory* const factory = types::TypeObjectFactory::get_instance();
    return *factory;
}

// Fills `ids` with what the registry holds under `name`; false, `ids`
// untouched, when the name is unknown.
inline bool find(const std::string& name, TypeIdentifierPair& ids)
{
    const types::TypeIdentifier* complete = registry().get_type_identifier(name, true);
    const types::TypeIdentifier* other = registry().get_type_identifier(name, false);
    if (complete == nullptr && other == nullptr) {
        return false;
    }
    ids.type_identifier1 = complete != nullptr ? *complete : *other;
    ids.type_identifier2 = complete != nullptr && other != nullptr ? *other : types::TypeIdentifier{};
    return true;
}

namespace detail {

// True when the registry's entry for `id`'s kind under `name` is `id` itself.
inline bool holds(const std::string& name, const types::TypeIdentifier& id)
{
    if (id._d() == types::TK_NONE) {
        return true;
    }
    const types::TypeIdentifier* stored =
        registry().get_type_identifier(name, registry().is_type_identifier_complete(&id));
    return stored != nullptr && same(*stored, id);
}

inline bool read_back(const std::string& name, const TypeIdentifierPair& ours, TypeIdentifierPair& ids)
{
    if (!holds(name, ours.type_identifier1) || !holds(name, ours.type_identifier2)) {
        return false;
    }
    ids = ours;
    return true;
}

}  // namespace detail

// Registers `ours` under `name` and copies it into `ids`; false, `ids`
// untouched, when the name is already registered for a different type.
inline bool register_identifiers(const std::string& name, const TypeIdentifierPair& ours, TypeIdentifierPair& ids)
{
    for (const types::TypeIdentifier* id : {&ours.type_identifier1, &ours.type_identifier2}) {
        if (id->_d() != types::TK_NONE) {
            registry().add_type_identifier(name, id);
        }
    }
    return detail::read_back(name, ours, ids);
}

// Registers a complete type object, and its minimal counterpart when it has
// one (TK_NONE otherwise), under `name`; fills `ids` with their identifiers.
// False, `ids` untouched, when the name is already registered for a different type.
inline bool register_type_objects(const std::string& name, const types::TypeObject& complete,
                                  const types::TypeObject& minimal, TypeIdentifierPair& ids)
{
    TypeIdentifierPair ours;
    ours.type_identifier1 = hashed_identifier(complete);
    registry().add_type_object(name, &ours.type_identifier1, &complete);
    if (minimal._d() != types::TK_NONE) {
        ours.type_identifier2 = hashed_identifier(minimal);
        registry().add_type_object(name, &ours.type_identifier2, &minimal);
    }
    return detail::read_back(name, ours, ids);
}

}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
