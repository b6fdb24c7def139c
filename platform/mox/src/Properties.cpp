/*
 * Reads typed values out of string properties: an absent key yields the default, while a malformed
 * value throws with the key and its text.
 */
#include "tarn/mox/util/Properties.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace util {

std::int64_t getLongProperty(const Mox::Properties& properties, const std::string& key, std::int64_t defaultValue)
{
    auto found = properties.find(key);
    if (found == properties.end()) return defaultValue;
    const char* text = found->second.c_str();
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an ERANGE from earlier would reject a valid
    // number.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // An empty value leaves end at text, and "12x" stops at the x; both throw. Leading white space
    // is accepted, trailing is not.
    if (end == text || *end != '\0' || errno == ERANGE) {
        throw MoxException("Property " + key + " is not a 64-bit number: " + found->second);
    }
    return value;
}

bool getMoxBoolProperty(const Mox::Properties& properties, const std::string& key, bool defaultValue)
{
    auto found = properties.find(key);
    if (found == properties.end()) return defaultValue;
    std::string value = found->second;
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    throw MoxException("Property " + key + " is not a boolean: " + found->second);
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
