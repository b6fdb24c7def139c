#pragma once
// What the encoder, decoder and size calculator share: the two CDR versions,
// byte orders, the encapsulation identifiers and the alignment rule.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarn {
namespace mox {
namespace cdr {

enum class Version : uint8_t {
    xcdr1,  // PLAIN_CDR: no headers, 8-byte values aligned to 8
    xcdr2,  // DELIMIT_CDR2: a DHEADER before every structure, 8-byte values aligned to 4
};

enum class ByteOrder : uint8_t { big_endian, little_endian };

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr ByteOrder host_byte_order = ByteOrder::big_endian;
#else
constexpr ByteOrder host_byte_order = ByteOrder::little_endian;
#endif

// Encoding flags of a structure; joined with the byte-order bit they form the
// second byte of the encapsulation header.
enum class EncodingFlag : uint8_t { plain_cdr = 0x00, delimit_cdr2 = 0x08 };

// Encapsulation identifiers CDR_BE, CDR_LE, D_CDR2_BE, D_CDR2_LE: the header's
// second byte (its first is 0).
namespace encapsulation {
constexpr uint8_t cdr_be = 0x00;
constexpr uint8_t cdr_le = 0x01;
constexpr uint8_t d_cdr2_be = 0x08;
constexpr uint8_t d_cdr2_le = 0x09;
}  // namespace encapsulation

constexpr std::size_t encapsulation_size = 4;

constexpr EncodingFlag encoding_flag(Version version)
{
    return version == Version::xcdr1 ? EncodingFlag::plain_cdr : EncodingFlag::delimit_cdr2;
}

// Largest alignment a value needs: 8-byte values align to 4 in XCDR2.
constexpr std::size_t max_alignment(Version version)
{
    return version == Version::xcdr1 ? 8 : 4;
}

namespace detail {

// Padding that brings `offset` (counted from the start of the body) to a multiple of `align` (a power of 2).
constexpr std::size_t padding(std::size_t offset, std::size_t align)
{
    return (align - (offset & (align - 1))) & (align - 1);
}

// Alignment of a value of T: its size, except that 8-byte values take the
// version's maximum (known only at run time).
template <class T>
constexpr std::size_t alignment_of(std::size_t max_align)
{
    if constexpr (sizeof(T) < 8) {
        return sizeof(T);
    } else {
        return max_align;
    }
}

// Values that travel as fixed-size numbers: arithmetic types and enumerations (as their underlying type).
template <class T>
constexpr bool is_number_v = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool>;

template <class T>
inline T byteswap(T value)
{
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t u;
        std::memcpy(&u, &value, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&value, &u, 2);
        return value;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &value, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&value, &u, 4);
        return value;
    } else {
        static_assert(sizeof(T) == 8, "numbers of 1, 2, 4 or 8 bytes");
        uint64_t u;
        std::memcpy(&u, &value, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&value, &u, 8);
        return value;
    }
}

}  // namespace detail
}  // namespace cdr
}  // namespace mox
}  // namespace tarn
