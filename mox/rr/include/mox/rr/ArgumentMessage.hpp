#pragma once
// Structures handed to a command travel in the request as the protobuf
// message of their wql adapter.

namespace tarn {
namespace mox {
namespace rr {

// Copies the message of `value` into `into`: the adapter's own message when
// `value` is the wql adapter ST, else that of an adapter filled from it
// through its getters (an object implemented elsewhere).
template <typename ST, typename T>
void copyArgumentMessage(const T& value, typename ST::Message& into)
{
    if (const auto* adapter = dynamic_cast<const ST*>(&value)) {
        into.CopyFrom(*adapter->getWqlMessage());
        return;
    }
    ST filled;
    filled.copy(value);
    into.CopyFrom(*filled.getWqlMessage());
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
