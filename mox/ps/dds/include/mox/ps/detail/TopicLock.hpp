#pragma once

#include <mutex>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// The lock that serialises topic find-or-create, the owner's topic deletion and
// the deletion of readers and writers across every entity of one binding
// library: Fast DDS 2.9 lets a topic be deleted while a reader of it is still
// being stopped on another thread. Recursive, since a failed construction
// releases what it made while still holding it. Each binding library defines it
// once (its generated entry points do); hidden, so that two bindings loaded in
// one process keep a lock each.
__attribute__((visibility("hidden"))) std::recursive_mutex& topicLock();

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
