/*
 * Keeps one middleware instance per flavour for the whole process and shares it among callers.
 * getMox reduces the URI to its flavour and creates the instance on first use, under the lock, so
 * two racing callers get the same one. closeAll empties the map, after which getMox builds afresh.
 */
#include "tarn/mox/QarFactory.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "mox/MoxException.hpp"
#include "tarn/mox/DdsMox.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace tarn {
namespace mox {

namespace {

std::mutex& instancesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<Mox>>& instances()
{
    static auto* map = new std::map<std::string, std::shared_ptr<Mox>>();  // outlives every static destructor
    return *map;
}

std::shared_ptr<Mox> newInstance(const std::string& flavour, const Uri& uri)
{
    if (flavour == "dds") return std::make_shared<DdsMox>();
    if (flavour == "wql") return std::make_shared<WqlMox>();
    throw MoxException("No middleware for the scheme of Uri " + uri.string());
}

}  // namespace

std::shared_ptr<Mox> QarFactory::getMox(const Uri& uri)
{
    const std::string flavour = flavourOf(uri);
    std::lock_guard<std::mutex> lock(instancesMutex());
    auto& found = instances()[flavour];
    // If newInstance throws, operator[] has already left a null entry for the flavour; this test
    // makes the next call try again.
    if (!found) found = newInstance(flavour, uri);
    return found;
}

void QarFactory::closeAll()
{
    std::map<std::string, std::shared_ptr<Mox>> closing;
    {
        std::lock_guard<std::mutex> lock(instancesMutex());
        closing.swap(instances());
    }
    // Instances that nothing else holds end here, outside the lock.
}

void QarFactory::closeAllAtExit()
{
    // The initialiser of the static runs once however often this is called, so only one exit
    // handler is registered.
    static const bool registered = std::atexit([] { closeAll(); }) == 0;
    (void)registered;
}

Mox::Properties QarFactory::mergeProperties(Mox::Properties defaults, const Mox::Properties& overrides)
{
    for (const auto& entry : overrides) defaults[entry.first] = entry.second;
    return defaults;
}

}  // namespace mox
}  // namespace tarn
