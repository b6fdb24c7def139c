#pragma once
// Application callbacks never end a delivery: whatever they throw is caught
// here and written to the standard error stream.

#include <exception>
#include <iostream>
#include <stdexcept>

namespace tarn {
namespace mox {
namespace ps {
namespace queue {
namespace detail {

template <typename Call>
void runListener(Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& e) {
        std::cerr << "Exception occured in listener: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Exception occurred in listener " << std::endl;
    }
}

template <typename Call>
void runNotifier(Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& e) {
        std::cerr << "Exception occurred in notifier: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Exception occurred in notifier " << std::endl;
    }
}

}  // namespace detail
}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
