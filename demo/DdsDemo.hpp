#pragma once
// Samples travelling over DDS: a PsStatusSv and a TrackSv published through
// the binding libraries, loaded by name, and received by a subscriber of
// another domain participant in the same process.

namespace demo {

// Returns false when something published did not arrive in time.
bool runDdsDemo();

}  // namespace demo
