#pragma once

#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {

// Publish/subscribe URIs of the wql flavour: "wql://<host>:<port>/<topic>".
class WqlUriHelper {
public:
    static bool isPubSubUri(const Uri& uri);
};

}  // namespace mox
}  // namespace tarn
