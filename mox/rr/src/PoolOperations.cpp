// The task-queue operations of the server's pool, compiled into the binding
// library whose reply continuations use them: the middleware's server owns
// the pool and its thread, but need not export these. Taking their addresses
// here keeps an out-of-line, exported copy of each in the library, whatever
// the compiler inlined at the call sites.
#include <tuple>

#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {
namespace {

using Pool = pollable_thread_pool;

[[gnu::used]] const auto poolOperations =
    std::make_tuple(&Pool::closed, &Pool::close, &Pool::submit, &Pool::try_executing_one);

}  // namespace
}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
