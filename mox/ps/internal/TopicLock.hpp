#pragma once

#include <mutex>

namespace tarn {
namespace mox {
namespace ps {
namespace internal {

// The lock that serialises topic find-or-create and the owner's topic deletion
// across every entity of one binding library. Each binding library defines it
// once (its generated entry points do); hidden, so that two bindings loaded in
// one process keep a lock each.
__attribute__((visibility("hidden"))) std::mutex& topicLock();

}  // namespace internal
}  // namespace ps
}  // namespace mox
}  // namespace tarn
