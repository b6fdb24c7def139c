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
std::string whyUnusable(const Uri& uri, bool binds, bool pubSub)
{
    const char* scheme = pubSub ? "wql" : "wql.rr";
    if (uri.scheme() != scheme) return std::string("scheme is not ") + scheme;
    // A server serves every name registered with it: it needs none.
    const bool server = binds && !pubSub;
    if ((uri.path().empty() && !server) || uri.path().find('/') != std::string::npos) return "path is not one name";
    const auto colon = uri.authority().rfind(':');
    if (colon == std::string::npos || colon == 0) return "authority is not <host>:<port>";
    const std::string host = uri.authority().substr(0, colon);
    const std::string port = uri.authority().substr(colon + 1);
    if (host == "*" && !binds) return "host * cannot be connected to";
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 1 || number > 65535) return "port is not 1..65535";
    return {};
}

}  // namespace

void checkWqlUri(const Uri& uri, bool sender, bool pubSub)
{
    // Publishers and servers bind their endpoint; subscribers and clients connect.
    const std::string why = whyUnusable(uri, sender == pubSub, pubSub);
    if (!why.empty()) throw MoxException("Uri " + uri.string() + " is not usable: " + why);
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
