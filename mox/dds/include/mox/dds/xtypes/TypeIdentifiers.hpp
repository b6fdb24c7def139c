#pragma once
// Type identifiers as Fast DDS 2.9 represents them: which ones describe the
// complete or the minimal form of a type, the fully descriptive identifiers we
// build by hand, and the hashed identifier of a type object.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fastcdr/Cdr.h>
#include <fastcdr/exceptions/NotEnoughMemoryException.h>
#include <fastcdr/FastBuffer.h>
#include <fastrtps/types/TypeIdentifier.h>
#include <fastrtps/types/TypeObject.h>
#include <fastrtps/utils/md5.h>

#include "mox/dds/TypeIdentifierPair.hpp"

namespace tarn {
namespace mox {
namespace dds {
namespace xtypes {

namespace types = eprosima::fastrtps::types;

// Equivalence kind that a plain collection's header carries; TK_NONE for other identifiers.
inline types::EquivalenceKind collection_equivalence(const types::TypeIdentifier& id)
{
    switch (id._d()) {
    case types::TI_PLAIN_SEQUENCE_SMALL:
        return id.seq_sdefn().header().equiv_kind();
    case types::TI_PLAIN_SEQUENCE_LARGE:
        return id.seq_ldefn().header().equiv_kind();
    case types::TI_PLAIN_ARRAY_SMALL:
        return id.array_sdefn().header().equiv_kind();
    case types::TI_PLAIN_ARRAY_LARGE:
        return id.array_ldefn().header().equiv_kind();
    default:
        return types::TK_NONE;
    }
}

// Primitives, strings and plain collections of such: the same identifier in
// the complete and the minimal form.
inline bool is_fully_descriptive(const types::TypeIdentifier& id)
{
    const types::octet d = id._d();
    if (d == types::TK_NONE || d == types::EK_MINIMAL || d == types::EK_COMPLETE) {
        return false;
    }
    const types::EquivalenceKind collection = collection_equivalence(id);
    return collection == types::TK_NONE || collection == types::EK_BOTH;
}

inline bool is_complete(const types::TypeIdentifier& id)
{
    return id._d() == types::EK_COMPLETE || collection_equivalence(id) == types::EK_COMPLETE ||
           is_fully_descriptive(id);
}

inline bool is_minimal(const types::TypeIdentifier& id)
{
    return id._d() == types::EK_MINIMAL || collection_equivalence(id) == types::EK_MINIMAL || is_fully_descriptive(id);
}

// Takes the identifier of the complete form out of a pair; false when the pair has none.
inline bool complete_identifier(const TypeIdentifierPair& ids, types::TypeIdentifier& out)
{
    for (const types::TypeIdentifier* id : {&ids.type_identifier1, &ids.type_identifier2}) {
        if (is_complete(*id)) {
            out = *id;
            return true;
        }
    }
    return false;
}

// Takes the identifier of the minimal form out of a pair; false when the pair has none.
inline bool minimal_identifier(const TypeIdentifierPair& ids, types::TypeIdentifier& out)
{
    for (const types::TypeIdentifier* id : {&ids.type_identifier2, &ids.type_identifier1}) {
        if (is_minimal(*id)) {
            out = *id;
            return true;
        }
    }
    return false;
}

// Little-endian CDR bytes of a type identifier or type object, as Fast DDS 2.9
// writes them on the wire.
template <class T>
std::vector<char> cdr_bytes(const T& value)
{
    // The encoder skips alignment padding without writing it: serialize into
    // zero-filled storage so equal values give equal bytes in every process.
    std::vector<char> storage(1024, 0);
    for (;;) {
        eprosima::fastcdr::FastBuffer buffer(storage.data(), storage.size());
        eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS, eprosima::fastcdr::Cdr::DDS_CDR);
        try {
            value.serialize(cdr);
            storage.resize(cdr.getSerializedDataLength());
            return storage;
        } catch (const eprosima::fastcdr::exception::NotEnoughMemoryException&) {
            storage.assign(storage.size() * 2, 0);
        }
    }
}

// Byte-wise: 2.9's operator== overlooks the header of a plain collection.
inline bool same(const types::TypeIdentifier& a, const types::TypeIdentifier& b)
{
    return cdr_bytes(a) == cdr_bytes(b);
}

inline bool same(const TypeIdentifierPair& a, const TypeIdentifierPair& b)
{
    return same(a.type_identifier1, b.type_identifier1) && same(a.type_identifier2, b.type_identifier2);
}

// First 4 bytes of the MD5 of a member or literal name.
inline types::NameHash name_hash(const std::string& name)
{
    MD5 md5;
    md5.update(name.data(), static_cast<MD5::size_type>(name.size()));
    md5.finalize();
    types::NameHash hash;
    std::copy_n(md5.digest, hash.size(), hash.begin());
    return hash;
}

// EK_COMPLETE or EK_MINIMAL identifier of a type object: the first 14 bytes of
// the MD5 of its serialized form.
inline types::TypeIdentifier hashed_identifier(const types::TypeObject& object)
{
    const std::vector<char> bytes = cdr_bytes(object);
    MD5 md5;
    md5.update(bytes.data(), static_cast<MD5::size_type>(bytes.size()));
    md5.finalize();
    types::TypeIdentifier id;
    id._d(object._d());
    std::copy_n(md5.digest, sizeof(types::EquivalenceHash), id.equivalence_hash());
    return id;
}

// The unbounded narrow string (short form, bound 0).
inline TypeIdentifierPair unbounded_string()
{
    TypeIdentifierPair ids;
    ids.type_identifier1._d(types::TI_STRING8_SMALL);
    ids.type_identifier1.string_sdefn().bound(0);
    return ids;
}

// Plain sequence of the short-bound form over the element in `element_ids`,
// element flags 0. Fully descriptive (EK_BOTH) when the element is; otherwise
// an EK_COMPLETE identifier and, when the element has one, an EK_MINIMAL one.
// False when the element pair holds no complete identifier.
inline bool plain_sequence(const TypeIdentifierPair& element_ids, types::SBound bound, TypeIdentifierPair& out)
{
    types::TypeIdentifier complete_element;
    if (!complete_identifier(element_ids, complete_element)) {
        return false;
    }
    const auto sequence = [bound](types::EquivalenceKind kind, const types::TypeIdentifier& element) {
        types::TypeIdentifier id;
        id._d(types::TI_PLAIN_SEQUENCE_SMALL);
        id.seq_sdefn().header().equiv_kind(kind);
        id.seq_sdefn().header().element_flags(types::CollectionElementFlag{});
        id.seq_sdefn().bound(bound);
        id.seq_sdefn().element_identifier(&element);
        return id;
    };
    TypeIdentifierPair ids;
    if (element_ids.type_identifier2._d() == types::TK_NONE) {
        ids.type_identifier1 = sequence(types::EK_BOTH, complete_element);
    } else {
        ids.type_identifier1 = sequence(types::EK_COMPLETE, complete_element);
        types::TypeIdentifier minimal_element;
        if (minimal_identifier(element_ids, minimal_element)) {
            ids.type_identifier2 = sequence(types::EK_MINIMAL, minimal_element);
        }
    }
    out = ids;
    return true;
}

}  // namespace xtypes
}  // namespace dds
}  // namespace mox
}  // namespace tarn
