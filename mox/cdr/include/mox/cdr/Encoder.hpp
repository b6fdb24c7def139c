#pragma once
// CDR encoder (XCDR1 or XCDR2, either byte order) writing into a caller's buffer.
// It never throws for data: a value that does not fit, or a string that holds
// a NUL character, puts it in the failed state, after which it writes nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mox/cdr/Encoding.hpp"

namespace tarn {
namespace mox {
namespace cdr {

class Encoder {
public:
    // Marks a structure opened by begin_type (the DHEADER's place in XCDR2).
    struct TypeMark {
        std::size_t dheader_offset;
    };

    Encoder(void* buffer, std::size_t capacity, Version version, ByteOrder order = host_byte_order) noexcept;

    Version version() const noexcept { return version_; }
    ByteOrder byte_order() const noexcept { return order_; }
    bool ok() const noexcept { return ok_; }
    // Bytes written from the start of the buffer, encapsulation header included.
    std::size_t length() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }

    // The 4-byte encapsulation header: 0, the encoding flag with the byte-order
    // bit, two option bytes 0. Alignment counts from the byte after it.
    void write_encapsulation() noexcept;

    // A structure: in XCDR2 a DHEADER that end_type fills with the body length.
    TypeMark begin_type() noexcept;
    void end_type(TypeMark mark) noexcept;

    template <class T>
    void write(T value) noexcept
    {
        static_assert(detail::is_number_v<T>, "a number or an enumeration");
        const std::size_t pad = padding(detail::alignment_of<T>(max_align_));
        if (!reserve(pad + sizeof(T))) {
            return;
        }
        pad_zero(pad);
        put(value);
    }

    void write(bool value) noexcept { write(static_cast<uint8_t>(value ? 1 : 0)); }

    // Length counting the terminating NUL, the characters, the NUL.
    void write(const std::string& value) noexcept;

    // Count, then the elements; an empty sequence is the count alone.
    template <class T>
    void write(const std::vector<T>& values) noexcept
    {
        static_assert(detail::is_number_v<T>, "a sequence of numbers or enumerations");
        write_count(values.size());
        write_array(values.data(), values.size());
    }

    void write(const std::vector<bool>& values) noexcept;

private:
    // Elements of numbers as one block; nothing at all for none.
    template <class T>
    void write_array(const T* values, std::size_t count) noexcept
    {
        if (count == 0 || !ok_) {
            return;
        }
        const std::size_t pad = padding(detail::alignment_of<T>(max_align_));
        if (pad > available() || count > (available() - pad) / sizeof(T)) {
            ok_ = false;
            return;
        }
        pad_zero(pad);
        if (swap_) {
            for (std::size_t i = 0; i < count; ++i) {
                put(values[i]);
            }
        } else {
            std::memcpy(pos_, values, count * sizeof(T));
            pos_ += count * sizeof(T);
        }
    }

    std::size_t available() const noexcept { return static_cast<std::size_t>(end_ - pos_); }
    std::size_t padding(std::size_t align) const noexcept
    {
        return detail::padding(static_cast<std::size_t>(pos_ - origin_), align);
    }
    bool reserve(std::size_t size) noexcept
    {
        if (ok_ && size <= available()) {
            return true;
        }
        ok_ = false;
        return false;
    }
    void pad_zero(std::size_t pad) noexcept
    {
        for (std::size_t i = 0; i < pad; ++i) {
            *pos_++ = 0;
        }
    }
    // Unchecked: the caller reserved the room.
    template <class T>
    void put(T value) noexcept
    {
        if (swap_) {
            value = detail::byteswap(value);
        }
        std::memcpy(pos_, &value, sizeof(T));
        pos_ += sizeof(T);
    }
    void write_count(std::size_t count) noexcept;

    uint8_t* begin_;
    uint8_t* origin_;
    uint8_t* pos_;
    uint8_t* end_;
    Version version_;
    ByteOrder order_;
    std::size_t max_align_;
    bool swap_;
    bool ok_ = true;
};

}  // namespace cdr
}  // namespace mox
}  // namespace tarn
