#pragma once

namespace tarn {
namespace mox {
namespace ps {

// Ends its subscription when closed or destroyed.
class Subscription {
public:
    virtual void close() = 0;
    virtual ~Subscription() = default;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
