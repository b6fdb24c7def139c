#pragma once
// The middleware's future: Boost.Thread's, configured once for the whole build
// (BOOST_THREAD_VERSION and the executor/continuation switches come from CMake;
// every library must agree because futures cross library boundaries).

#if !defined(BOOST_THREAD_VERSION) || BOOST_THREAD_VERSION != 4
#error "Build with BOOST_THREAD_VERSION=4 (set once by the top-level CMake project)"
#endif

#include <boost/thread/future.hpp>

namespace tarn {
namespace mox {

template <typename T>
using future = boost::future<T>;

template <typename T>
using promise = boost::promise<T>;

}  // namespace mox
}  // namespace tarn
