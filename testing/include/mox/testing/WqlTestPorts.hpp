#pragma once
// Loopback ports for tests that run in parallel.
//
// A port the operating system reports free can be handed to another test
// process before this one binds it, the more so when a child process does the
// binding. So each port is also claimed, for the life of the process, with a
// record lock on one shared file (byte offset = port): no two test processes
// running at once get the same port, whatever their timing. Ports come from
// below the kernel's ephemeral range, where outgoing connections take theirs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include <zmq.hpp>

namespace wqltest {

namespace detail {

constexpr int FIRST_PORT = 20000;
constexpr int LAST_PORT = 32000;

// Locks of one process do not exclude each other: the claims of this
// process's threads are kept apart here.
struct PortClaims {
    std::mutex mutex;
    std::set<int> claimed;
    bool opened = false;
    int fd = -1;  // stays -1 if the shared file cannot be opened: the probe alone decides then
    std::mt19937 random{std::random_device{}()};
};

inline PortClaims& portClaims()
{
    static PortClaims claims;
    return claims;
}

inline bool bindable(zmq::context_t& context, int port)
{
    zmq::socket_t probe(context, zmq::socket_type::pub);
    probe.set(zmq::sockopt::linger, 0);
    try {
        probe.bind("tcp://127.0.0.1:" + std::to_string(port));
        return true;
    } catch (const zmq::error_t&) {
        return false;
    }
}

}  // namespace detail

inline int freePort()
{
    auto& claims = detail::portClaims();
    std::lock_guard<std::mutex> lock(claims.mutex);
    if (!claims.opened) {
        claims.opened = true;
        const char* dir = std::getenv("TMPDIR");
        const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mox-test-ports.lock";
        // Never closed: closing any descriptor of the file would drop every
        // lock this process holds on it.
        claims.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    std::uniform_int_distribution<int> pick(detail::FIRST_PORT, detail::LAST_PORT);
    zmq::context_t context;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int port = pick(claims.random);
        if (claims.claimed.count(port) != 0) continue;
        struct flock claim {};
        claim.l_type = F_WRLCK;
        claim.l_whence = SEEK_SET;
        claim.l_start = port;
        claim.l_len = 1;
        if (claims.fd >= 0 && ::fcntl(claims.fd, F_SETLK, &claim) != 0) continue;  // another process has it
        claims.claimed.insert(port);                                               // kept, even if in use elsewhere
        if (detail::bindable(context, port)) return port;
    }
    throw std::runtime_error("no free loopback port for the test");
}

}  // namespace wqltest
