/*
 * Serves the PsCmds commands of a Hexapod object from one middleware instance and calls them
 * through a client of a second one. The run registers the service, makes a call without arguments,
 * makes one that carries set points, and ends with a command that has to fail. Replies are strings
 * that are printed but not compared with expected ones. The result is false when a standard
 * exception escapes a step or when the failing command returns normally.
 */
#include "WqlCommandsDemo.hpp"

#include <chrono>
#include <exception>
#include <iostream>
#include <sstream>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/PsCmds.hpp"
#include "kivif/KivException.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlRrFactory.hpp"
#include "tarn/mox/rr/Server.hpp"
#include "tarn/mox/rr/qos/ReplyTime.hpp"

namespace demo {

namespace {

// Used on both sides: the caller prints the set points it sends, and the service builds its reply
// from those it received, so the two lists can be compared in the output. The demo's points give
// "absolute 0.5 -0.25 1 0 0.01 -0.02".
std::string text(const brelif::PsPositionSetPointsSv& points)
{
    std::ostringstream out;
    out << (points.getAbsolute() ? "absolute" : "relative");
    for (double v : points.getSetpoint_vector()) out << " " << v;
    return out.str();
}

// A positioning system that is powered on, moves to set points, and refuses
// what it cannot do.
class Hexapod : public brelif::PsCmds {
public:
    std::string PowerOn() override { return "hexapod powered on"; }
    std::string PowerOff() override { return "hexapod powered off"; }
    std::string SetMirrorPosition(const std::shared_ptr<brelif::PsPositionSetPointsSv>& points) override
    {
        return "moving the mirror to " + text(*points);
    }
    std::string EnableFunction() override { return "enabled"; }
    std::string Stop() override { return "stopped"; }
    std::string DisableFunction() override { return "disabled"; }
    std::string InitFunction() override { return "initialised"; }
    std::string SetActuationMode(brelif::ActuationMode mode) override
    {
        // The reply holds the numeric value of the mode, not its name.
        return "actuation mode " + std::to_string(static_cast<int>(mode));
    }
    // Throws on every call; runWqlCommandsDemo counts on this reaching the client as a
    // KivException.
    std::string DegradedModeOn() override { throw kivif::KivException("degraded mode needs the maintenance key"); }
    std::string DegradedModeOff() override { return "degraded mode off"; }
    std::string SetLegPosition(const std::shared_ptr<brelif::PsPositionSetPointsSv>& points) override
    {
        return "moving the legs to " + text(*points);
    }
    std::string GetStateFunction() override { return "ready"; }
    std::string InitLinearEncoders() override { return "encoders initialised"; }
};

}  // namespace

bool runWqlCommandsDemo()
{
    std::cout << "== wql: PsCmds served over ZeroMQ ==\n";
    try {
        const tarn::mox::Uri serverUri("wql.rr://127.0.0.1:5700");
        // The last part of the client address repeats the name passed to registerService below, so
        // change the two together.
        const tarn::mox::Uri clientUri("wql.rr://127.0.0.1:5700/PsCmds");
        auto serving = std::make_shared<tarn::mox::WqlMox>();
        auto calling = std::make_shared<tarn::mox::WqlMox>();

        auto server = serving->createServer(serverUri);
        using Traits = tarn::mox::MoxTypeTraits<brelif::PsCmds, true>;
        // Registration comes before the client is created, so the service is in place by the first
        // call. Library and type name are taken from the traits, not spelled out again.
        server->registerService("PsCmds", std::make_shared<Hexapod>(), Traits::libraryName, Traits::name);
        std::cout << "Service PsCmds registered with the server at " << serverUri << "\n";

        auto client = tarn::mox::WqlRrFactory<brelif::PsCmdsSync>::createClient(
            calling, clientUri, {std::make_shared<tarn::mox::rr::qos::ReplyTime>(std::chrono::seconds(5))});
        std::cout << "PowerOn() -> \"" << client->PowerOn() << "\"\n";

        // The cast has no run-time check, so the library and type names must stand for the very
        // type being cast to. The shared_ptr then owns the new object.
        std::shared_ptr<brelif::PsPositionSetPointsSv> points(static_cast<brelif::PsPositionSetPointsSv*>(
            calling->createDataEntity("brelif", "brelif_PsPositionSetPointsSv")));
        points->setAbsolute(true);
        points->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({0.5, -0.25, 1.0, 0.0, 0.01, -0.02}));
        std::cout << "SetMirrorPosition(" << text(*points) << ") -> \"" << client->SetMirrorPosition(points) << "\"\n";
        // Here the exception is the wanted outcome, and a normal return makes the demo fail. An
        // exception of another type is not caught here and goes on to the outer handler.
        try {
            client->DegradedModeOn();
            std::cout << "DegradedModeOn() did not fail\n";
            return false;
        } catch (const kivif::KivException& e) {
            std::cout << "DegradedModeOn() failed: KivException \"" << e.getDesc() << "\"\n";
        }
        client->close();
        return true;
    } catch (const std::exception& e) {
        std::cout << "wql commands demo failed: " << e.what() << "\n";
        return false;
    }
}

}  // namespace demo
