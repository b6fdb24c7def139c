// The topic lock of a test executable that instantiates the engine itself.
#include "mox/ps/detail/TopicLock.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

std::recursive_mutex& topicLock()
{
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
