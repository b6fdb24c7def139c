#include "tarn/mox/util/WqlUri.hpp"

#include <cstdlib>

#include "mox/MoxException.hpp"
#include "tarn/mox/WqlUriHelper.hpp"

namespace tarn {
namespace mox {

bool WqlUriHelper::isPubSubUri(const Uri& uri)
{
    return uri.scheme() == "wql" && uri.query().empty();
}

namespace util {

namespace {

// Empty when usable, else why not.
std::string whyUnusable(const Uri& uri, bool publisher)
{
    if (uri.scheme() != "wql") return "scheme is not wql";
    if (uri.path().empty() || uri.path().find('/') != std::string::npos) return "path is not one topic name";
    const auto colon = uri.authority().rfind(':');
    if (colon == std::string::npos || colon == 0) return "authority is not <host>:<port>";
    const std::string host = uri.authority().substr(0, colon);
    const std::string port = uri.authority().substr(colon + 1);
    if (host == "*" && !publisher) return "a subscriber cannot connect to host *";
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 1 || number > 65535) return "port is not 1..65535";
    return {};
}

}  // namespace

bool checkWqlUri(const Uri& uri, bool publisher, bool throwOnError)
{
    const std::string why = whyUnusable(uri, publisher);
    if (why.empty()) return true;
    if (throwOnError) throw MoxException("Uri " + uri.string() + " is not usable: " + why);
    return false;
}

std::uint32_t topicNameHash(const std::string& path)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
