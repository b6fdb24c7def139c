/*
 * Reads the encapsulation header, booleans, strings and boolean sequences. Each read checks the
 * bytes left before it touches them, and a refusal clears ok_, which makes later reads refuse too.
 * For data with a header, read_encapsulation must come first, because it replaces the version,
 * byte order and alignment origin set by the constructor.
 */
#include "mox/cdr/Decoder.hpp"

namespace tarn {
namespace mox {
namespace cdr {

// Null data counts as empty whatever the length says.
Decoder::Decoder(const void* data, std::size_t length, Version version, ByteOrder order) noexcept
    : origin_(static_cast<const uint8_t*>(data)),
      pos_(origin_),
      end_(origin_ + (data ? length : 0)),
      version_(version),
      order_(order),
      max_align_(max_alignment(version)),
      swap_(order != host_byte_order)
{
}

bool Decoder::read_encapsulation() noexcept
{
    // The length test must precede the look at pos_[0].
    if (!ok_ || remaining() < encapsulation_size || pos_[0] != 0) {
        ok_ = false;
        return false;
    }
    switch (pos_[1]) {
    case encapsulation::cdr_be:
        version_ = Version::xcdr1;
        set_order(ByteOrder::big_endian);
        break;
    case encapsulation::cdr_le:
        version_ = Version::xcdr1;
        set_order(ByteOrder::little_endian);
        break;
    case encapsulation::d_cdr2_be:
        version_ = Version::xcdr2;
        set_order(ByteOrder::big_endian);
        break;
    case encapsulation::d_cdr2_le:
        version_ = Version::xcdr2;
        set_order(ByteOrder::little_endian);
        break;
    default:
        ok_ = false;
        return false;
    }
    // The header may name another version than the constructor was given; a stale value would
    // misplace 8-byte values.
    max_align_ = max_alignment(version_);
    pos_ += encapsulation_size;  // the option bytes carry nothing we use
    // Alignment restarts here: an 8-byte value right after the header needs no padding, while
    // counting from the data's start would give 4 in XCDR1.
    origin_ = pos_;
    return true;
}

void Decoder::read(bool& value) noexcept
{
    uint8_t byte = 0;
    read(byte);
    if (!ok_ || byte > 1) {
        ok_ = false;
        return;
    }
    value = byte == 1;
}

void Decoder::read(std::string& value)
{
    uint32_t length = 0;
    read(length);
    if (!ok_) return;
    if (length == 0) {
        // Our encoder never writes it, but other CDR implementations read it as
        // the empty string, so a peer may send it.
        value.clear();
        return;
    }
    // The length test guards the two that follow. For "abc" the length is 4: pos_[3] must be NUL
    // and the three bytes before it must not be.
    if (length > remaining() || pos_[length - 1] != 0 || std::memchr(pos_, 0, length - 1) != nullptr) {
        ok_ = false;
        return;
    }
    value.assign(reinterpret_cast<const char*>(pos_), length - 1);
    pos_ += length;
}

void Decoder::read(std::vector<bool>& values)
{
    uint32_t count = 0;
    read(count);
    if (!ok_ || count > remaining()) {
        ok_ = false;
        return;
    }
    // Every byte is checked before the resize, so a bad one leaves the caller's vector as it was.
    for (uint32_t i = 0; i < count; ++i) {
        if (pos_[i] > 1) {
            ok_ = false;
            return;
        }
    }
    values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = *pos_++ == 1;
    }
}

}  // namespace cdr
}  // namespace mox
}  // namespace tarn
