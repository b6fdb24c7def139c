#pragma once

namespace demo {

// A PsStatusSv published and received over wql (ZeroMQ + protobuf), between
// two middleware instances as between two processes. False when it did not
// arrive.
bool runWqlDemo();

}  // namespace demo
