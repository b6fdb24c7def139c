#pragma once
// The calls the command tests make: their set-point arguments, in this
// library's own implementations (each test states the text the other side
// sees of them), and one command called alike on a synchronous and an
// asynchronous client.

#include <memory>

#include "brelif/wql/LegPositionSetPointsImpl.hpp"
#include "brelif/wql/MirrorShapeSetPointsImpl.hpp"
#include "brelif/wql/PsPositionSetPointsSvImpl.hpp"
#include "mox/utility/shared_vector.hpp"

// Two callables for a table of commands: `c.M(args)` on either kind of client.
#define RRTEST_CALLS(M, ...) [](auto& c) { return c.M(__VA_ARGS__); }, [](auto& c) { return c.M(__VA_ARGS__); }

namespace rrtest {

// Absolute: {first, 2, 3, 4, 5, 6}.
inline std::shared_ptr<brelif::PsPositionSetPointsSv> psPoints(double first = 1)
{
    auto p = std::make_shared<brelif::wql::PsPositionSetPointsSvImpl>();
    p->setAbsolute(true);
    p->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({first, 2, 3, 4, 5, 6}));
    return p;
}

// {0.5, 1.5}.
inline std::shared_ptr<brelif::MirrorShapeSetPoints> shape()
{
    auto p = std::make_shared<brelif::wql::MirrorShapeSetPointsImpl>();
    p->setModal_basis(tarn::mox::make_shared_vector<const double>({0.5, 1.5}));
    return p;
}

// Relative: {7}.
inline std::shared_ptr<brelif::LegPositionSetPoints> legs()
{
    auto p = std::make_shared<brelif::wql::LegPositionSetPointsImpl>();
    p->setAbsolute(false);
    p->setSetpoint_vector(tarn::mox::make_shared_vector<const double>({7}));
    return p;
}

}  // namespace rrtest
