#pragma once
// CDR decoder (XCDR1 or XCDR2, either byte order) over received bytes. It is
// the front door for network data: it never reads past its bytes, allocates
// only what the bytes left can justify, and on bad input enters the failed
// state (ok() false), after which it reads nothing more.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mox/cdr/Encoding.hpp"

namespace tarn {
namespace mox {
namespace cdr {

class Decoder {
public:
    Decoder(const void* data, std::size_t length, Version version = Version::xcdr2,
            ByteOrder order = host_byte_order) noexcept;

    Version version() const noexcept { return version_; }
    ByteOrder byte_order() const noexcept { return order_; }
    bool ok() const noexcept { return ok_; }
    void fail() noexcept { ok_ = false; }
    // Bytes left before the end of the data.
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - pos_); }

    // Reads the encapsulation header and takes version and byte order from it:
    // CDR_BE, CDR_LE, D_CDR2_BE and D_CDR2_LE; anything else fails.
    bool read_encapsulation() noexcept;

    // Reads one structure: `member_reader(Decoder&, uint32_t id)` is called with
    // ids 0, 1, 2, ... until it answers false (no member of that id) or the
    // decoder fails. In XCDR2 the members must end within the DHEADER's bytes
    // (else the decoder fails); bytes it covers beyond the members known here
    // are skipped, and when it ends before the last known member the remaining
    // members are not read. Answers how many members were read: the caller
    // gives the members from that id on their defaults.
    template <class MemberReader>
    uint32_t read_type(MemberReader&& member_reader)
    {
        uint32_t id = 0;
        if (version_ == Version::xcdr1) {
            while (ok_ && member_reader(*this, id)) {
                ++id;
            }
            return id;
        }
        uint32_t dheader = 0;
        read(dheader);
        if (!ok_ || dheader > remaining()) {
            ok_ = false;
            return id;
        }
        // Members are read against the payload's end and checked against the
        // DHEADER's once, after the last: cheaper than narrowing the end for each.
        const uint8_t* const type_end = pos_ + dheader;
        while (ok_ && pos_ < type_end && member_reader(*this, id)) {
            ++id;
        }
        if (pos_ > type_end) {
            ok_ = false;
        } else if (ok_) {
            pos_ = type_end;
        }
        return id;
    }

    template <class T>
    void read(T& value) noexcept
    {
        static_assert(detail::is_number_v<T>, "a number or an enumeration");
        const std::size_t pad = padding(detail::alignment_of<T>(max_align_));
        if (!ok_ || pad > remaining() || sizeof(T) > remaining() - pad) {
            ok_ = false;
            return;
        }
        pos_ += pad;
        value = take<T>();
    }

    // Only 0 and 1 are booleans.
    void read(bool& value) noexcept;

    // The characters before the terminating NUL; a length of 0 is the empty
    // string. A length beyond the bytes left, a missing final NUL or a NUL among
    // the characters fail: the encoder writes none of these.
    void read(std::string& value);

    // The count is checked against the bytes left before the vector grows.
    template <class T>
    void read(std::vector<T>& values)
    {
        static_assert(detail::is_number_v<T>, "a sequence of numbers or enumerations");
        uint32_t count = 0;
        read(count);
        if (!ok_) {
            return;
        }
        if (count == 0) {
            values.clear();
            return;
        }
        const std::size_t pad = padding(detail::alignment_of<T>(max_align_));
        if (pad > remaining() || count > (remaining() - pad) / sizeof(T)) {
            ok_ = false;
            return;
        }
        pos_ += pad;
        values.resize(count);
        if (swap_) {
            for (auto& v : values) {
                v = take<T>();
            }
        } else {
            std::memcpy(values.data(), pos_, count * sizeof(T));
            pos_ += count * sizeof(T);
        }
    }

    void read(std::vector<bool>& values);

private:
    std::size_t padding(std::size_t align) const noexcept
    {
        return detail::padding(static_cast<std::size_t>(pos_ - origin_), align);
    }
    // Unchecked: the caller made sure the bytes are there.
    template <class T>
    T take() noexcept
    {
        T value;
        std::memcpy(&value, pos_, sizeof(T));
        pos_ += sizeof(T);
        return swap_ ? detail::byteswap(value) : value;
    }
    void set_order(ByteOrder order) noexcept
    {
        order_ = order;
        swap_ = order != host_byte_order;
    }

    const uint8_t* origin_;
    const uint8_t* pos_;
    const uint8_t* end_;
    Version version_;
    ByteOrder order_;
    std::size_t max_align_;
    bool swap_;
    bool ok_ = true;
};

}  // namespace cdr
}  // namespace mox
}  // namespace tarn
