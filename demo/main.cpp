// Shows what the interface libraries offer.
#include <iostream>

#include "brelif/brelif.hpp"
#include "DdsDemo.hpp"
#include "WqlDemo.hpp"
#include "brelif_catalogue.hpp"
#include "brelvuskif_catalogue.hpp"

namespace {

template <typename Registered>
void printNames(const char* title, const std::vector<Registered>& names)
{
    std::cout << title << " (" << names.size() << " registered names)\n";
    for (const auto& r : names) std::cout << "  " << r.libraryName << " / " << r.name << "\n";
}

}  // namespace

int main()
{
    std::cout << "== Interface A: brelif ==\n";
    printNames("Types and services", demo::brelif_catalogue::registeredNames());
    for (const auto& s : demo::brelif_catalogue::services()) {
        std::cout << "Service " << s.name << " (" << s.commands.size() << " commands)\n";
        for (const auto& c : s.commands) std::cout << "  " << c << "\n";
    }
    const std::string description = brelif::PsCmds::serviceDescription();
    std::cout << "Interface description text: " << description.size() << " bytes, first line "
              << description.substr(0, description.find('\n')) << "\n\n";

    std::cout << "== Interface B: brelvuskif ==\n";
    printNames("Types", demo::brelvuskif_catalogue::registeredNames());
    std::cout << "\n";

    const bool dds = demo::runDdsDemo();
    std::cout << "\n";
    const bool wql = demo::runWqlDemo();
    return dds && wql ? 0 : 1;
}
