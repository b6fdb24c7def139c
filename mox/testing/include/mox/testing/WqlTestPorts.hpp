#pragma once
// Loopback ports chosen by the operating system, so that tests running in
// parallel never share one.

#include <string>

#include <zmq.hpp>

namespace wqltest {

inline int freePort()
{
    zmq::context_t context;
    zmq::socket_t probe(context, zmq::socket_type::pub);
    probe.set(zmq::sockopt::linger, 0);
    probe.bind("tcp://127.0.0.1:*");
    const std::string endpoint = probe.get(zmq::sockopt::last_endpoint);
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

}  // namespace wqltest
