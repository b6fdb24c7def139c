/*
 * Writes the encapsulation header, structure headers, strings and boolean sequences into the
 * caller's buffer. Room is reserved before bytes are stored, and a refusal clears ok_, which
 * blocks later writes. Calls to begin_type and end_type come in pairs around the members, since
 * the body length is known only after the last one.
 */
#include "mox/cdr/Encoder.hpp"

#include <limits>

namespace tarn {
namespace mox {
namespace cdr {

// A null buffer gets no capacity, so the first write fails instead of storing anything.
Encoder::Encoder(void* buffer, std::size_t capacity, Version version, ByteOrder order) noexcept
    : begin_(static_cast<uint8_t*>(buffer)),
      origin_(begin_),
      pos_(begin_),
      end_(begin_ + (buffer ? capacity : 0)),
      version_(version),
      order_(order),
      max_align_(max_alignment(version)),
      swap_(order != host_byte_order)
{
}

void Encoder::write_encapsulation() noexcept
{
    if (!reserve(encapsulation_size)) {
        return;
    }
    const auto flag = static_cast<uint8_t>(encoding_flag(version_));
    pos_[0] = 0;
    // XCDR2 in little endian gives 0x08 | 1 = 0x09, the value of d_cdr2_le.
    pos_[1] = static_cast<uint8_t>(flag | (order_ == ByteOrder::little_endian ? 1 : 0));
    pos_[2] = 0;
    pos_[3] = 0;
    pos_ += encapsulation_size;
    origin_ = pos_;
}

Encoder::TypeMark Encoder::begin_type() noexcept
{
    if (version_ == Version::xcdr1) {
        return TypeMark{0};
    }
    write(uint32_t{0});
    // Taken after the write because padding may come first: from length 5 without an encapsulation
    // header, 3 bytes of padding put the DHEADER at 8. After a failed write the mark means
    // nothing, and end_type ignores it.
    return TypeMark{length() - sizeof(uint32_t)};
}

void Encoder::end_type(TypeMark mark) noexcept
{
    if (version_ == Version::xcdr1 || !ok_) {
        return;
    }
    // With the DHEADER at 8 and a length of 30, the body is 30 - 8 - 4 = 18 bytes.
    const std::size_t body = length() - mark.dheader_offset - sizeof(uint32_t);
    if (body > std::numeric_limits<uint32_t>::max()) {
        ok_ = false;
        return;
    }
    uint32_t dheader = static_cast<uint32_t>(body);
    // The value is patched in behind pos_, where put cannot write, so it is swapped by hand.
    if (swap_) {
        dheader = detail::byteswap(dheader);
    }
    std::memcpy(begin_ + mark.dheader_offset, &dheader, sizeof dheader);
}

void Encoder::write_count(std::size_t count) noexcept
{
    if (count > std::numeric_limits<uint32_t>::max()) {
        ok_ = false;
        return;
    }
    write(static_cast<uint32_t>(count));
}

void Encoder::write(const std::string& value) noexcept
{
    // A NUL inside would cut the string short for every reader.
    if (std::memchr(value.data(), '\0', value.size()) != nullptr ||
        value.size() >= std::numeric_limits<uint32_t>::max()) {
        ok_ = false;
        return;
    }
    // The count includes the NUL: "abc" is sent as 4 and an empty string as 1. The limit above
    // keeps this sum within 32 bits.
    write(static_cast<uint32_t>(value.size() + 1));
    if (!reserve(value.size() + 1)) {
        return;
    }
    std::memcpy(pos_, value.data(), value.size());
    pos_ += value.size();
    *pos_++ = 0;
}

void Encoder::write(const std::vector<bool>& values) noexcept
{
    write_count(values.size());
    // Also refuses when write_count has failed, as reserve checks ok_.
    if (!reserve(values.size())) {
        return;
    }
    for (bool v : values) {
        *pos_++ = v ? 1 : 0;
    }
}

}  // namespace cdr
}  // namespace mox
}  // namespace tarn
