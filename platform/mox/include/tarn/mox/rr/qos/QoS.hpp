#pragma once
// Quality-of-service objects handed to request/reply clients; the clients only
// read them, by kind.

#include <memory>
#include <vector>

namespace tarn {
namespace mox {
namespace rr {
namespace qos {

class QoS {
public:
    virtual ~QoS() = default;
};

using QoSList = std::vector<std::shared_ptr<QoS>>;

}  // namespace qos
}  // namespace rr
}  // namespace mox
}  // namespace tarn
