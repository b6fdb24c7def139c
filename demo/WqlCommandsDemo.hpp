#pragma once

namespace demo {

// A PsCmds service served over wql and called by a client of another
// middleware instance, as from another process: a result, set points, and a
// command failure. False when a call did not end as it should.
bool runWqlCommandsDemo();

}  // namespace demo
