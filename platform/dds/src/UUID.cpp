#include "tarn/mox/ps/detail/UUID.hpp"

#include <mutex>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

std::string newUUID()
{
    // The generator is not thread-safe.
    static std::mutex mutex;
    static boost::uuids::random_generator generator;
    std::lock_guard<std::mutex> lock(mutex);
    return boost::uuids::to_string(generator());
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
