#pragma once

#include <map>
#include <string>

namespace tarn {
namespace mox {

// A middleware instance; flavours (DDS, wql) derive from it. It is shared by
// pointer between the application and every entity created from it.
class Mox {
public:
    using Properties = std::map<std::string, std::string>;

    virtual ~Mox();

    // Properties that apply when an entry point is handed none of its own.
    virtual Properties getDefaultProperties() const;
};

}  // namespace mox
}  // namespace tarn
