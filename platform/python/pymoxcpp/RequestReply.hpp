#pragma once

#include "pymoxcpp/pybind.hpp"

#include <memory>

#include "tarn/mox/rr/Server.hpp"

namespace pymoxcpp {

void bindRequestReply(pybind11::module_& m);

// The server as Python holds it: the last Python owner lets go of it without
// the interpreter lock, since stopping waits for the server's thread, which
// may be waiting for the lock to call a Python service.
std::shared_ptr<tarn::mox::rr::Server> pythonOwnedServer(std::shared_ptr<tarn::mox::rr::Server> server);

}  // namespace pymoxcpp
