// Uses the installed libraries as another project would: the model and the
// adapters of both flavours from their public headers, and samples made
// through the entry points that the middleware finds by name.
#include <iostream>
#include <memory>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/ddsimpl/PsStatusSv.hpp"
#include "brelif/wql/PsStatusSvImpl.hpp"
#include "brelvuskif/MoxTypeTraits.hpp"
#include "tarn/mox/EntryPointLoader.hpp"

int main()
{
    using tarn::mox::PsFactory;
    std::unique_ptr<brelif::PsStatusSv> dds = PsFactory<brelif::PsStatusSv>::createDataEntity("dds");
    std::unique_ptr<brelif::PsStatusSv> wql = PsFactory<brelif::PsStatusSv>::createDataEntity("wql");
    std::unique_ptr<brelvuskif::SiteData> site = PsFactory<brelvuskif::SiteData>::createDataEntity("dds");

    dds->setPact_safety_status(7);
    dds->getCommon()->setDisplay_value("installed");
    *wql = *dds;
    site->setAir_temperature(12.5);

    const bool ddsAdapter = dynamic_cast<generated::ddsimpl::brelif::PsStatusSv*>(dds.get()) != nullptr;
    auto* wqlAdapter = dynamic_cast<brelif::wql::PsStatusSvImpl*>(wql.get());
    std::string bytes;
    if (!ddsAdapter || wqlAdapter == nullptr || !wqlAdapter->toByteArray(bytes) || wql->getPact_safety_status() != 7 ||
        wql->getCommon()->getDisplay_value() != "installed" || site->getAir_temperature() != 12.5) {
        std::cerr << "the installed libraries do not behave as built\n";
        return 1;
    }
    std::cout << "PsStatusSv over dds and wql, SiteData over dds: " << bytes.size() << " payload bytes\n";
    return 0;
}
