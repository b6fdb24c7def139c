/*
 * Splits a URI into scheme, authority, path and query, and throws when the scheme is missing or
 * empty.
 */
#include "tarn/mox/Uri.hpp"

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {

Uri::Uri(const std::string& text) : text_(text)
{
    const auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0) {
        throw MoxException("Invalid URI: " + text);
    }
    scheme_ = text.substr(0, colon);
    std::string rest = text.substr(colon + 3);
    // The query goes first, so a slash inside it cannot start the path: "h/p?q=/1" gives "q=/1",
    // "h" and "p".
    const auto question = rest.find('?');
    if (question != std::string::npos) {
        query_ = rest.substr(question + 1);
        rest.resize(question);
    }
    const auto slash = rest.find('/');
    authority_ = rest.substr(0, slash);
    if (slash != std::string::npos) path_ = rest.substr(slash + 1);
}

}  // namespace mox
}  // namespace tarn
