// Shows what the interface libraries offer.
#include <iostream>

#include <log4cplus/configurator.h>
#include <log4cplus/logger.h>

#include "brelif/brelif.hpp"
#include "DdsDemo.hpp"
#include "WqlCommandsDemo.hpp"
#include "WqlDemo.hpp"
#include "brelif_catalogue.hpp"
#include "brelvuskif_catalogue.hpp"

namespace {

// Works for any record with libraryName and name, so the lists of both catalogues can use it.
template <typename Registered>
void printNames(const char* title, const std::vector<Registered>& names)
{
    std::cout << title << " (" << names.size() << " registered names)\n";
    for (const auto& r : names) std::cout << "  " << r.libraryName << " / " << r.name << "\n";
}

}  // namespace

// Lists what the two libraries register, then runs the three demos. The exit code is 0 only when
// all three report success.
int main()
{
    // Warnings and errors of the middleware and the engines go to the console.
    log4cplus::BasicConfigurator::doConfigure();
    // Has to follow doConfigure, which sets a level on the root logger itself and would override
    // this one.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);

    std::cout << "== Interface A: brelif ==\n";
    printNames("Types and services", demo::brelif_catalogue::registeredNames());
    for (const auto& s : demo::brelif_catalogue::services()) {
        std::cout << "Service " << s.name << " (" << s.commands.size() << " commands)\n";
        for (const auto& c : s.commands) std::cout << "  " << c << "\n";
    }
    const std::string description = brelif::PsCmds::serviceDescription();
    // Without a line break find gives npos, and substr then returns the whole text.
    std::cout << "Interface description text: " << description.size() << " bytes, first line "
              << description.substr(0, description.find('\n')) << "\n\n";

    std::cout << "== Interface B: brelvuskif ==\n";
    printNames("Types", demo::brelvuskif_catalogue::registeredNames());
    std::cout << "\n";

    // Each result is stored before they are combined at the end, so a failed demo does not keep
    // the later ones from running, as && between the calls would.
    const bool dds = demo::runDdsDemo();
    std::cout << "\n";
    const bool wql = demo::runWqlDemo();
    std::cout << "\n";
    const bool commands = demo::runWqlCommandsDemo();
    return dds && wql && commands ? 0 : 1;
}
