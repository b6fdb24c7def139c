// The topic lock of a test executable that instantiates the engine itself.
#include "mox/ps/internal/TopicLock.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace internal {

std::recursive_mutex& topicLock()
{
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace internal
}  // namespace ps
}  // namespace mox
}  // namespace tarn
