#pragma once
// The interpreter check of module initialisation: a module built for "3.11"
// loads into 3.11 and 3.11.x, never into 3.1, 3.110 or 3.12.

#include <cstring>

namespace tarn {
namespace mox {
namespace python {

// `running` is the interpreter's version string ("3.11.2 (main, ...) [GCC ...]").
inline bool interpreterMatches(const char* compiled, const char* running)
{
    const std::size_t length = std::strlen(compiled);
    if (std::strncmp(running, compiled, length) != 0) return false;
    const char next = running[length];
    return next < '0' || next > '9';
}

}  // namespace python
}  // namespace mox
}  // namespace tarn
