#pragma once
// A command of a synchronous service, as the asynchronous adapter calls it:
// run at once, its result or its failure in a future that is complete when
// returned. Failure is the command's declared exception.

#include <string>

#include <boost/exception_ptr.hpp>

#include "mox/MoxException.hpp"
#include "tarn/mox/future.hpp"

namespace tarn {
namespace mox {
namespace rr {

// What a synchronous command threw when it was not even a std::exception: it
// carries no text, and is answered as "Unknown".
struct UnknownServiceFailure {};

// The failures keep only what the reply can carry: the declared failure as
// that type (its members), a middleware exception as a plain MoxException
// (its text), any other std::exception as a plain std::exception (whose
// text is "std::exception"), anything else as UnknownServiceFailure.
template <typename Failure, typename Command>
future<std::string> completedCall(Command&& command)
{
    promise<std::string> result;
    try {
        result.set_value(command());
    } catch (const Failure& e) {
        result.set_exception(boost::copy_exception(Failure(e)));
    } catch (const MoxException& e) {
        result.set_exception(boost::copy_exception(MoxException(e)));
    } catch (const std::exception&) {
        result.set_exception(boost::copy_exception(std::exception()));
    } catch (...) {
        result.set_exception(boost::copy_exception(UnknownServiceFailure()));
    }
    return result.get_future();
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
