#pragma once
// DDS URIs: "dds.ps://<domain>/<topic>" for publish/subscribe, where <domain> is
// the DDS domain id (0 to 232) and <topic> the DDS topic name.

#include <string>

#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {

class DdsUriHelper {
public:
    static constexpr const char* PUBSUB_SCHEME = "dds.ps";

    // A domain id and a topic name are present; throws tarn::mox::MoxException
    // naming the URI when not and `throwOnError` is set, else answers false.
    static bool checkUri(const Uri& uri, bool throwOnError);
    static bool isPubSubUri(const Uri& uri);
    static int domainId(const Uri& uri);
    // The topic name; `decode` resolves %XX escapes.
    static std::string topic(const Uri& uri, bool decode);
};

}  // namespace mox
}  // namespace tarn
