#pragma once

#include <memory>
#include <utility>

#include "mox/MoxException.hpp"
#include "tarn/mox/rr/ServerContext.hpp"

namespace tarn {
namespace mox {
namespace rr {

// The server context of a request served over wql: the middleware instance of
// the service's registration. Such a request allows no intermediate replies.
template <typename T>
class ServerContextWql : public virtual ServerContext<T> {
public:
    explicit ServerContextWql(std::shared_ptr<Mox> mox) : mox_(std::move(mox)) {}

    std::shared_ptr<Mox> getMox() const override { return mox_; }
    void createAmi() override { throw IllegalStateException("Non AMI request"); }

private:
    std::shared_ptr<Mox> mox_;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
