/*
 * Generates four command services for the tests, a synchronous and an asynchronous one for each of
 * two command sets, from macros that list the commands of a set once. A command builds its text
 * from its name and describe() of its argument, passes it to the member `answer` and returns the
 * result. Some commands of the Ps services first store their set points in `kept`. `answer` and
 * `kept` each have a mutex of their own, because a test may replace or read them while a server
 * thread runs a command.
 */
#pragma once
// Command services of interface A for the server tests: each command answers
// with a function of the call's text (command name and arguments, as the
// service received them), which a test may replace; by default the text
// itself. Set-point arguments can be kept, to be read after the command.

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "brelif/PsCmds.hpp"
#include "brelif/SaCmds.hpp"
#include "tarn/mox/future.hpp"

namespace rrtest {

// Absolute points 1 and 2 give "abs;1,2,", relative ones "rel;1,2,"; mirror shapes have no prefix.
// The branch not chosen is not instantiated, so a type needs only the getters of its own branch.
template <typename Points>
std::string describe(const std::shared_ptr<Points>& points)
{
    std::ostringstream text;
    if (!points) return "null";
    if constexpr (std::is_same_v<Points, brelif::MirrorShapeSetPoints>) {
        for (double v : points->getModal_basis()) text << v << ",";
    } else {
        text << (points->getAbsolute() ? "abs;" : "rel;");
        for (double v : points->getSetpoint_vector()) text << v << ",";
    }
    return text.str();
}

inline std::string describe(brelif::ActuationMode mode)
{
    return std::to_string(static_cast<int>(mode));
}

template <typename T>
tarn::mox::future<T> ready(T value)
{
    return tarn::mox::future<T>(boost::make_ready_future(std::move(value)));
}

// Kept set points, for services that read them later.
struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<brelif::PsPositionSetPointsSv>> ps;

    // Stores the pointer and not a copy of the points, so a test sees the very object the command
    // received. Readers of `ps` must lock `mutex` as well.
    void keep(const std::shared_ptr<brelif::PsPositionSetPointsSv>& p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ps.push_back(p);
    }
};

#define RRTEST_CALL0(R, M) \
    R M() override \
    { \
        return answer(#M); \
    }
#define RRTEST_CALL1(R, M, P) \
    R M(P a) override \
    { \
        return answer(std::string(#M "(") + describe(a) + ")"); \
    }
// Needs a member `kept` beside `answer`. The points are kept before the answer is computed, so
// they are there even if the answer throws.
#define RRTEST_CALLP(R, M, P) \
    R M(P a) override \
    { \
        kept.keep(a); \
        return answer(std::string(#M "(") + describe(a) + ")"); \
    }

// R is the return type, which lets one list serve both forms of the interface. `override` stops
// the build when a signature here no longer matches the interface.
#define RRTEST_PS_COMMANDS(R) \
    RRTEST_CALL0(R, PowerOn) \
    RRTEST_CALL0(R, PowerOff) \
    RRTEST_CALLP(R, SetMirrorPosition, const std::shared_ptr<brelif::PsPositionSetPointsSv>&) \
    RRTEST_CALL0(R, EnableFunction) \
    RRTEST_CALL0(R, Stop) \
    RRTEST_CALL0(R, DisableFunction) \
    RRTEST_CALL0(R, InitFunction) \
    RRTEST_CALL1(R, SetActuationMode, brelif::ActuationMode) \
    RRTEST_CALL0(R, DegradedModeOn) \
    RRTEST_CALL0(R, DegradedModeOff) \
    RRTEST_CALLP(R, SetLegPosition, const std::shared_ptr<brelif::PsPositionSetPointsSv>&) \
    RRTEST_CALL0(R, GetStateFunction) \
    RRTEST_CALL0(R, InitLinearEncoders)

// No command here uses RRTEST_CALLP, so the Sa services do without `kept`.
#define RRTEST_SA_COMMANDS(R) \
    RRTEST_CALL1(R, SetMirrorShape, const std::shared_ptr<brelif::MirrorShapeSetPoints>&) \
    RRTEST_CALL1(R, SetLegPosition, const std::shared_ptr<brelif::LegPositionSetPoints>&) \
    RRTEST_CALL0(R, PowerOn) \
    RRTEST_CALL0(R, PowerOff) \
    RRTEST_CALL0(R, Stop) \
    RRTEST_CALL1(R, SetActuationMode, brelif::ActuationMode) \
    RRTEST_CALL0(R, DegradedModeOn) \
    RRTEST_CALL0(R, DegradedModeOff) \
    RRTEST_CALL0(R, EnableFunction) \
    RRTEST_CALL0(R, DisableFunction) \
    RRTEST_CALL0(R, InitFunction) \
    RRTEST_CALL0(R, GetStateFunction)

// How a service answers, replaceable by a test while the server runs.
template <typename R>
class Answer {
public:
    using Function = std::function<R(const std::string& call)>;

    explicit Answer(Function f) : f_(std::move(f)) {}
    Answer& operator=(Function f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Calls that have already copied the old function finish with it; later ones use the new
        // one.
        f_ = std::move(f);
        return *this;
    }
    R operator()(const std::string& call) const
    {
        // The function is copied under the lock and called outside it: a slow answer does not
        // block a replacement, and an answer may replace itself without deadlock.
        Function f;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f = f_;
        }
        return f(call);
    }

private:
    mutable std::mutex mutex_;
    Function f_;
};

using AsyncAnswer = Answer<tarn::mox::future<std::string>>;
using SyncAnswer = Answer<std::string>;

inline std::string echoed(const std::string& call)
{
    return call;
}

inline tarn::mox::future<std::string> echoedAsync(const std::string& call)
{
    return ready(call);
}

struct PsService : brelif::PsCmds {
    SyncAnswer answer{echoed};
    Kept kept;
    RRTEST_PS_COMMANDS(std::string)
};

struct AsyncPsService : brelif::AsyncPsCmds {
    AsyncAnswer answer{echoedAsync};
    Kept kept;
    RRTEST_PS_COMMANDS(tarn::mox::future<std::string>)
};

struct SaService : brelif::SaCmds {
    SyncAnswer answer{echoed};
    RRTEST_SA_COMMANDS(std::string)
};

struct AsyncSaService : brelif::AsyncSaCmds {
    AsyncAnswer answer{echoedAsync};
    RRTEST_SA_COMMANDS(tarn::mox::future<std::string>)
};

#undef RRTEST_CALL0
#undef RRTEST_CALL1
#undef RRTEST_CALLP

}  // namespace rrtest
