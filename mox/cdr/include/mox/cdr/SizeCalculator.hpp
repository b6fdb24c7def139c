#pragma once
// Counts the bytes the encoder of the same version would write, from a given
// offset of the body (the alignment), without writing anything.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mox/cdr/Encoding.hpp"

namespace tarn {
namespace mox {
namespace cdr {

class SizeCalculator {
public:
    explicit SizeCalculator(Version version) noexcept : version_(version), max_align_(max_alignment(version)) {}

    Version version() const noexcept { return version_; }

    // A structure: its DHEADER in XCDR2.
    void begin_type(std::size_t& offset) const noexcept
    {
        if (version_ == Version::xcdr2) {
            add(uint32_t{0}, offset);
        }
    }
    void end_type(std::size_t&) const noexcept {}

    template <class T>
    void add(T, std::size_t& offset) const noexcept
    {
        static_assert(detail::is_number_v<T>, "a number or an enumeration");
        offset += detail::padding(offset, detail::alignment_of<T>(max_align_)) + sizeof(T);
    }

    void add(bool, std::size_t& offset) const noexcept { offset += 1; }

    void add(const std::string& value, std::size_t& offset) const noexcept
    {
        add(uint32_t{0}, offset);
        offset += value.size() + 1;
    }

    template <class T>
    void add(const std::vector<T>& values, std::size_t& offset) const noexcept
    {
        static_assert(detail::is_number_v<T>, "a sequence of numbers or enumerations");
        add(uint32_t{0}, offset);
        if (!values.empty()) {
            offset += detail::padding(offset, detail::alignment_of<T>(max_align_)) + values.size() * sizeof(T);
        }
    }

    void add(const std::vector<bool>& values, std::size_t& offset) const noexcept
    {
        add(uint32_t{0}, offset);
        offset += values.size();
    }

private:
    Version version_;
    std::size_t max_align_;
};

}  // namespace cdr
}  // namespace mox
}  // namespace tarn
