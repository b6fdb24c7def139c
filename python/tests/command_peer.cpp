// The C++ side of the Python command tests, in a process of its own:
//
//   serve <port>: serves "PsCmds" and "SaCmds" (synchronous C++ services) at
//     wql.rr://127.0.0.1:<port>, prints "ready", and ends at the first line
//     (or the end) of standard input.
//   call <port>: calls every command of "PsCmds" then of "SaCmds" at that
//     port through synchronous clients and prints one line per call: the
//     result, "KivException:<description>", or "error:<text>".
//
// Each command answers with its name and a text of its argument, as the
// Python services of the tests do; Stop fails with KivException "Stop refused".

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brelif/LegPositionSetPoints.hpp"
#include "brelif/MirrorShapeSetPoints.hpp"
#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsCmds.hpp"
#include "brelif/PsPositionSetPointsSv.hpp"
#include "brelif/SaCmds.hpp"
#include "kivif/KivException.hpp"
#include "mox/utility/shared_vector.hpp"
#include "tarn/mox/QarFactory.hpp"
#include "tarn/mox/rr/Server.hpp"
#include "tarn/mox/rr/qos/ReplyTime.hpp"

namespace {

using brelif::ActuationMode;

// Joins the numbers with commas and puts none at the ends: 1.0, 2.0, 3.0 gives "1,2,3", and an
// empty vector gives an empty text. The stream's default format drops the trailing zeros.
std::string values(const tarn::mox::shared_vector<const double>& v)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < v.size(); ++i) text << (i ? "," : "") << v[i];
    return text.str();
}

// Serves the set-point types of both services. `points` must not be null, as it is dereferenced
// unchecked.
template <typename P>
std::string text(const char* command, const std::shared_ptr<P>& points)
{
    // The branch has to be `if constexpr`: only the chosen one is compiled for P, and the types
    // need not have each other's getters.
    if constexpr (std::is_same_v<P, brelif::MirrorShapeSetPoints>) {
        return std::string(command) + "(" + values(points->getModal_basis()) + ")";
    } else {
        // Six absolute points 1 to 6 for SetMirrorPosition give
        // "SetMirrorPosition(abs:1,2,3,4,5,6)"; relative ones start with "rel:".
        return std::string(command) + "(" + (points->getAbsolute() ? "abs:" : "rel:") +
               values(points->getSetpoint_vector()) + ")";
    }
}

// Chosen for modes because an enum cannot match the shared pointer of the template. The mode
// appears as its number, not its name.
std::string text(const char* command, ActuationMode mode)
{
    return std::string(command) + "(" + std::to_string(static_cast<int>(mode)) + ")";
}

using PsPoints = std::shared_ptr<brelif::PsPositionSetPointsSv>;

// Keeps no state, so an answer depends only on the command and its argument, not on earlier calls.
class PsService : public brelif::PsCmds {
public:
    std::string PowerOn() override { return "PowerOn"; }
    std::string PowerOff() override { return "PowerOff"; }
    std::string SetMirrorPosition(const PsPoints& p) override { return text("SetMirrorPosition", p); }
    std::string EnableFunction() override { return "EnableFunction"; }
    std::string Stop() override { throw kivif::KivException("Stop refused"); }
    std::string DisableFunction() override { return "DisableFunction"; }
    std::string InitFunction() override { return "InitFunction"; }
    std::string SetActuationMode(ActuationMode mode) override { return text("SetActuationMode", mode); }
    std::string DegradedModeOn() override { return "DegradedModeOn"; }
    std::string DegradedModeOff() override { return "DegradedModeOff"; }
    std::string SetLegPosition(const PsPoints& p) override { return text("SetLegPosition", p); }
    std::string GetStateFunction() override { return "GetStateFunction"; }
    std::string InitLinearEncoders() override { return "InitLinearEncoders"; }
};

// SetLegPosition has the same name as in PsService but takes another set-point type, so the
// template `text` is instantiated separately for it.
class SaService : public brelif::SaCmds {
public:
    std::string SetMirrorShape(const std::shared_ptr<brelif::MirrorShapeSetPoints>& p) override
    {
        return text("SetMirrorShape", p);
    }
    std::string SetLegPosition(const std::shared_ptr<brelif::LegPositionSetPoints>& p) override
    {
        return text("SetLegPosition", p);
    }
    std::string PowerOn() override { return "PowerOn"; }
    std::string PowerOff() override { return "PowerOff"; }
    std::string Stop() override { throw kivif::KivException("Stop refused"); }
    std::string SetActuationMode(ActuationMode mode) override { return text("SetActuationMode", mode); }
    std::string DegradedModeOn() override { return "DegradedModeOn"; }
    std::string DegradedModeOff() override { return "DegradedModeOff"; }
    std::string EnableFunction() override { return "EnableFunction"; }
    std::string DisableFunction() override { return "DisableFunction"; }
    std::string InitFunction() override { return "InitFunction"; }
    std::string GetStateFunction() override { return "GetStateFunction"; }
};

// Without a service name the result ends at the port, the form used for the server and for
// `getMox`; with "PsCmds" it ends in "/PsCmds", the form that a client needs.
tarn::mox::Uri uriOf(const std::string& port, const std::string& service = "")
{
    return tarn::mox::Uri("wql.rr://127.0.0.1:" + port + (service.empty() ? "" : "/" + service));
}

template <typename I>
void offer(tarn::mox::rr::Server& server, const std::string& name, std::shared_ptr<I> service)
{
    using Traits = tarn::mox::MoxTypeTraits<I, true>;
    server.registerService(name, service, Traits::libraryName, Traits::name);
}

int serve(const std::string& port)
{
    tarn::mox::QarFactory factory;
    auto server = factory.getMox(uriOf(port))->createServer(uriOf(port));
    offer<brelif::PsCmds>(*server, "PsCmds", std::make_shared<PsService>());
    offer<brelif::SaCmds>(*server, "SaCmds", std::make_shared<SaService>());
    // Printed only after both registrations, so whoever waits for this line can call either
    // service. `std::endl` flushes, without which the text could stay in the buffer of a pipe.
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks the main thread while the server works. End of input also returns, so the process
    // does not outlive a parent that closes the pipe.
    std::getline(std::cin, line);
    return 0;
}

template <typename E>
std::shared_ptr<E> entity(tarn::mox::Mox& mox)
{
    using Traits = tarn::mox::MoxTypeTraits<E, true>;
    // The names in the traits make the middleware create an E, which justifies the cast; the
    // shared pointer then owns it.
    return std::shared_ptr<E>(static_cast<E*>(mox.createDataEntity(Traits::libraryName, Traits::name)));
}

// The numbers 1 to n as an immutable vector: `counting(3)` holds 1, 2, 3, and 0 gives an empty
// one. Distinct values make a lost or swapped element visible in the answer.
tarn::mox::shared_vector<const double> counting(int n)
{
    std::vector<double> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return tarn::mox::make_shared_vector<const double>(v.begin(), v.end());
}

template <typename F>
void report(F&& call)
{
    // A failure is printed in place of the result, so the output keeps one line per call and the
    // next call still runs. `call()` has to return before anything of its line is written. The
    // more specific handler stands first; Stop is to give "KivException:Stop refused".
    try {
        std::cout << call() << std::endl;
    } catch (const kivif::KivException& e) {
        std::cout << "KivException:" << e.getDesc() << std::endl;
    } catch (const std::exception& e) {
        std::cout << "error:" << e.what() << std::endl;
    }
}

int call(const std::string& port)
{
    tarn::mox::QarFactory factory;
    auto mox = factory.getMox(uriOf(port));
    // One list for both clients, so they work with the same reply time.
    const tarn::mox::rr::qos::QoSList qos{std::make_shared<tarn::mox::rr::qos::ReplyTime>(std::chrono::seconds(5))};
    auto ps = factory.getClient<brelif::PsCmdsSync>(uriOf(port, "PsCmds"), qos, {});
    auto sa = factory.getClient<brelif::SaCmdsSync>(uriOf(port, "SaCmds"), qos, {});
    // Three arguments with different content: six absolute points, fifteen relative ones and a
    // basis of fifteen values, so the answers show which one arrived.
    auto psPoints = entity<brelif::PsPositionSetPointsSv>(*mox);
    psPoints->setAbsolute(true);
    psPoints->setSetpoint_vector(counting(6));
    auto legPoints = entity<brelif::LegPositionSetPoints>(*mox);
    legPoints->setAbsolute(false);
    legPoints->setSetpoint_vector(counting(15));
    auto shape = entity<brelif::MirrorShapeSetPoints>(*mox);
    shape->setModal_basis(counting(15));

    // The order of these calls is the order of the output lines, so a reader can match them by
    // position. Stop stands in the middle, which shows that the client still works after a refused
    // command.
    report([&] { return ps->PowerOn(); });
    report([&] { return ps->PowerOff(); });
    report([&] { return ps->SetMirrorPosition(psPoints); });
    report([&] { return ps->EnableFunction(); });
    report([&] { return ps->Stop(); });
    report([&] { return ps->DisableFunction(); });
    report([&] { return ps->InitFunction(); });
    report([&] { return ps->SetActuationMode(brelif::legpos); });
    report([&] { return ps->DegradedModeOn(); });
    report([&] { return ps->DegradedModeOff(); });
    report([&] { return ps->SetLegPosition(psPoints); });
    report([&] { return ps->GetStateFunction(); });
    report([&] { return ps->InitLinearEncoders(); });
    report([&] { return sa->SetMirrorShape(shape); });
    // Answers with "SetLegPosition(rel:1,2,...,15)", where the other service's command of that
    // name gives "SetLegPosition(abs:1,2,3,4,5,6)".
    report([&] { return sa->SetLegPosition(legPoints); });
    report([&] { return sa->PowerOn(); });
    report([&] { return sa->PowerOff(); });
    report([&] { return sa->Stop(); });
    report([&] { return sa->SetActuationMode(brelif::legpos); });
    report([&] { return sa->DegradedModeOn(); });
    report([&] { return sa->DegradedModeOff(); });
    report([&] { return sa->EnableFunction(); });
    report([&] { return sa->DisableFunction(); });
    report([&] { return sa->InitFunction(); });
    report([&] { return sa->GetStateFunction(); });
    // Zero even if calls failed: failures are reported in the printed lines, not in the exit code.
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Skips the program name, so `args[0]` is the mode and `args[1]` the port. The size is tested
    // first in each condition, before either is read.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "serve") return serve(args[1]);
    if (args.size() == 2 && args[0] == "call") return call(args[1]);
    std::cerr << "usage: command_peer serve|call <port>" << std::endl;
    return 2;
}
