/*
 * Turns a flavour, library, kind and name into the address of a function in a binding library.
 * findEntryPoint composes the file name, openLibrary returns a cached handle or loads the file,
 * and dlsym then resolves the symbol. A failure at either step throws MoxException.
 */
#include "tarn/mox/EntryPointLoader.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {

namespace {

// Directories from MOX_LIBRARY_PATH come first, in their order, so they win over the one this code
// was loaded from. Empty parts, as in "/a::/b", are skipped.
std::vector<std::string> searchDirectories()
{
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("MOX_LIBRARY_PATH")) {
        std::stringstream in(path);
        std::string dir;
        while (std::getline(in, dir, ':')) {
            if (!dir.empty()) dirs.push_back(dir);
        }
    }
    // Binding libraries are installed next to the middleware's own.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&findEntryPoint), &info) != 0 && info.dli_fname != nullptr) {
        std::string self = info.dli_fname;
        auto slash = self.rfind('/');
        if (slash != std::string::npos) dirs.push_back(self.substr(0, slash));
    }
    return dirs;
}

void* openLibrary(const std::string& file)
{
    // Handles stay open for the life of the process: entities of a binding
    // may outlive anything that could decide to unload it.
    static std::mutex mutex;
    static std::map<std::string, void*> handles;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = handles.find(file);
    if (found != handles.end()) return found->second;

    std::string errors;
    for (const auto& dir : searchDirectories()) {
        // RTLD_NOW makes unresolved symbols fail here, where the next directory can still be
        // tried. Only successes are cached, so a failed name is searched again on the next call.
        if (void* handle = dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_NODELETE)) {
            return handles[file] = handle;
        }
    }
    // A name without a slash goes through the system loader's own search.
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE)) return handles[file] = handle;
    const char* error = dlerror();
    throw MoxException("Failed to load the binding library " + file + ": " + (error ? error : "not found"));
}

}  // namespace

// The scheme up to its first dot: "a.b" gives "a". Without a dot, find returns npos and the whole
// scheme is kept.
std::string flavourOf(const Uri& uri)
{
    return uri.scheme().substr(0, uri.scheme().find('.'));
}

void* findEntryPoint(const std::string& flavour, const std::string& libraryName, const std::string& kind,
                     const std::string& name)
{
    const std::string file = "libmox-" + flavour + "-" + libraryName + ".so";
    void* handle = openLibrary(file);
    const std::string symbol = "generated_" + flavour + "_" + kind + "_" + name;
    void* address = dlsym(handle, symbol.c_str());
    if (address == nullptr) throw MoxException("Entry point " + symbol + " not found in " + file);
    return address;
}

}  // namespace mox
}  // namespace tarn
