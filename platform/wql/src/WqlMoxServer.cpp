// The request/reply servers of a wql instance: each a thread and a ROUTER of
// its own, apart from the instance's poll thread.
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/rr/WqlServer.hpp"

namespace tarn {
namespace mox {

std::shared_ptr<rr::Server> WqlMox::createServer(const Uri& uri)
{
    return rr::WqlServer::create(shared_from_this(), uri);
}

}  // namespace mox
}  // namespace tarn
