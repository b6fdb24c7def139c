#pragma once
// A structure handed to a service command: its message is moved out of the
// request (no copy) into one block with the wql adapter that views it, and the
// pointer handed to the service owns that block. A service may keep the
// pointer after its command has returned, when the request is long gone.

#include <memory>

namespace tarn {
namespace mox {
namespace rr {

template <typename ST, typename T>
std::shared_ptr<T> takeArgument(typename ST::Message& inRequest)
{
    struct Holder {
        typename ST::Message message;
        ST adapter{&message};  // after the message, which it views
    };
    auto holder = std::make_shared<Holder>();
    holder->message.Swap(&inRequest);
    return std::shared_ptr<T>(holder, &holder->adapter);
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
