/*
 * Takes a DDS URI apart: the authority is read as the domain id and the path as the topic name.
 * The check and the domain getter share one strict digit parser, so they agree on which ids are
 * valid. The topic getter checks nothing, and an empty path comes back empty.
 */
#include "tarn/mox/DdsUriHelper.hpp"

#include <cctype>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {

namespace {

constexpr int MAX_DOMAIN_ID = 232;  // the highest id whose ports fit in 16 bits

bool parseDomain(const std::string& text, int& domain)
{
    // At most three digits keep the value below 1000, so it cannot overflow: "007" gives 7, "0007"
    // is refused. On failure the caller's domain stays untouched.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    if (value > MAX_DOMAIN_ID) return false;
    domain = value;
    return true;
}

}  // namespace

bool DdsUriHelper::checkUri(const Uri& uri, bool throwOnError)
{
    int domain = 0;
    // The scheme is judged by isPubSubUri, so that a URI of another kind is
    // refused with the entity's own text.
    const bool ok = parseDomain(uri.authority(), domain) && !uri.path().empty();
    if (!ok && throwOnError) {
        throw MoxException("Invalid DDS URI, expected <scheme>://<domain 0-232>/<topic>: " + uri.string());
    }
    return ok;
}

bool DdsUriHelper::isPubSubUri(const Uri& uri)
{
    return uri.scheme() == PUBSUB_SCHEME;
}

int DdsUriHelper::domainId(const Uri& uri)
{
    int domain = 0;
    if (!parseDomain(uri.authority(), domain)) {
        throw MoxException("Invalid DDS domain id in Uri: " + uri.string());
    }
    return domain;
}

std::string DdsUriHelper::topic(const Uri& uri, bool decode)
{
    const std::string& path = uri.path();
    if (!decode) return path;
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Both hex digits must lie inside the path: "a%2Fb" becomes "a/b", while "50%" and "%zz"
        // stay as written.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

}  // namespace mox
}  // namespace tarn
