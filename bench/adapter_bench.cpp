// Reading an array member of a DDS adapter copies no element: the getter's cost
// must not grow with the array's length. Compared in the same run with a plain
// copy of the same sequence, which is what a getter returning copies would cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "brelif/ddsimpl/SaHealthSv.hpp"
#include "brelif/ddsimpl/SaStatusSv.hpp"

namespace {

using Health = generated::ddsimpl::brelif::SaHealthSv;
using Status = generated::ddsimpl::brelif::SaStatusSv;

std::vector<uint16_t> healthValues(std::size_t n)
{
    std::vector<uint16_t> v(n);
    std::iota(v.begin(), v.end(), uint16_t{0});
    return v;
}

void RawCopyUint16(benchmark::State& state)
{
    const std::vector<uint16_t> sequence = healthValues(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<uint16_t> copy(sequence);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Through the model's virtual getter, as an application reads it.
void AdapterGetUint16(benchmark::State& state)
{
    Health adapter;
    Health::DdsType sample;
    sample.field_device_health = healthValues(static_cast<std::size_t>(state.range(0)));
    adapter.assignFromDds(sample);
    const brelif::SaHealthSv& model = adapter;
    for (auto _ : state) {
        auto view = model.getField_device_health();
        benchmark::DoNotOptimize(view.data());
    }
}

void RawCopyDouble(benchmark::State& state)
{
    const std::vector<double> sequence(static_cast<std::size_t>(state.range(0)), 1.5);
    for (auto _ : state) {
        std::vector<double> copy(sequence);
        benchmark::DoNotOptimize(copy.data());
    }
}

void AdapterGetDouble(benchmark::State& state)
{
    Status adapter;
    Status::DdsType sample;
    sample.actuator_length.assign(static_cast<std::size_t>(state.range(0)), 1.5);
    adapter.assignFromDds(sample);
    const brelif::SaStatusSv& model = adapter;
    for (auto _ : state) {
        auto view = model.getActuator_length();
        benchmark::DoNotOptimize(view.data());
    }
}

BENCHMARK(RawCopyUint16)->Arg(70)->Arg(4096)->Arg(65536);
BENCHMARK(AdapterGetUint16)->Arg(70)->Arg(4096)->Arg(65536);
BENCHMARK(RawCopyDouble)->Arg(15)->Arg(4096)->Arg(65536);
BENCHMARK(AdapterGetDouble)->Arg(15)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
