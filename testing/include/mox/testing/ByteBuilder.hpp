#pragma once
// Expected encodings spelled out value by value, with the padding written
// explicitly, in either byte order: golden bytes independent of the codec.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mox/cdr/Encoding.hpp"

namespace tarn {
namespace mox {
namespace cdr {
namespace testing {

class ByteBuilder {
public:
    explicit ByteBuilder(ByteOrder order) : order_(order) {}

    // Encapsulation header of the version in this byte order.
    ByteBuilder& header(Version version)
    {
        const uint8_t flag = version == Version::xcdr1 ? 0x00 : 0x08;
        return raw({0x00, static_cast<uint8_t>(flag | (order_ == ByteOrder::little_endian ? 1 : 0)), 0x00, 0x00});
    }
    ByteBuilder& raw(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    ByteBuilder& pad(std::size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    ByteBuilder& u8(uint8_t v) { return raw({v}); }
    ByteBuilder& u16(uint16_t v) { return number(v); }
    ByteBuilder& u32(uint32_t v) { return number(v); }
    ByteBuilder& i32(int32_t v) { return number(v); }
    ByteBuilder& f32(float v) { return number(v); }
    ByteBuilder& f64(double v) { return number(v); }
    // Length with the NUL, characters, NUL; no alignment.
    ByteBuilder& str(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return u8(0);
    }

    std::vector<uint8_t> bytes;

private:
    template <class T>
    ByteBuilder& number(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        const bool reverse = order_ != host_byte_order;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes.push_back(b[reverse ? sizeof(T) - 1 - i : i]);
        }
        return *this;
    }

    ByteOrder order_;
};

}  // namespace testing
}  // namespace cdr
}  // namespace mox
}  // namespace tarn
