#pragma once
// A wql server of this process with the services of rr_test_services.hpp
// registered through the middleware (by registered names, as the middleware
// finds the entry points), and clients of it.

#include <memory>
#include <string>

#include "brelif/MoxTypeTraits.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "rr_client_fixture.hpp"
#include "rr_test_services.hpp"
#include "tarn/mox/rr/Server.hpp"

namespace rrtest {

inline Uri serverUri(int port)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(port));
}

inline Uri serviceUri(int port, const std::string& service)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(port) + "/" + service);
}

template <typename I, bool B>
void registerAs(tarn::mox::rr::Server& server, const std::string& name, const std::shared_ptr<I>& service)
{
    using Traits = tarn::mox::MoxTypeTraits<I, B>;
    server.registerService(name, service, Traits::libraryName, Traits::name);
}

// A server with one service of each kind registered: "PsCmds" (asynchronous)
// and "SaCmds" (asynchronous), and their synchronous forms as "PsCmdsSync" and
// "SaCmdsSync".
struct ServedFixture {
    const int port = wqltest::freePort();
    std::shared_ptr<WqlMox> mox = std::make_shared<WqlMox>();
    std::shared_ptr<tarn::mox::rr::Server> server = mox->createServer(serverUri(port));
    std::shared_ptr<AsyncPsService> ps = std::make_shared<AsyncPsService>();
    std::shared_ptr<AsyncSaService> sa = std::make_shared<AsyncSaService>();
    std::shared_ptr<PsService> psSync = std::make_shared<PsService>();
    std::shared_ptr<SaService> saSync = std::make_shared<SaService>();

    ServedFixture()
    {
        registerAs<brelif::AsyncPsCmds, false>(*server, "PsCmds", ps);
        registerAs<brelif::AsyncSaCmds, false>(*server, "SaCmds", sa);
        registerAs<brelif::PsCmds, true>(*server, "PsCmdsSync", psSync);
        registerAs<brelif::SaCmds, true>(*server, "SaCmdsSync", saSync);
    }

    template <typename C>
    std::unique_ptr<C> client(const std::string& service, const QoSList& qos = replyTime(std::chrono::seconds(5)))
    {
        return makeClient<C>(mox, serviceUri(port, service), qos);
    }
};

}  // namespace rrtest
