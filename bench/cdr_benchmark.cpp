// Encoding and decoding PsStatusSv and SaStatusSv with full arrays: our codec
// in XCDR1 and XCDR2 against Fast CDR 1 (XCDR1 only) with a hand-written
// serialisation of the same structures. At start the XCDR1 bytes of both are
// compared, so that the two do the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>

#include "brelif/dds/PsStatusSvCdr.hpp"
#include "brelif/dds/SaStatusSvCdr.hpp"
#include "Samples.hpp"

namespace cdr = tarn::mox::cdr;
namespace wire = ::generated::dds_::brelif;
using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;

namespace {

// Payload buffers at eight offsets within a 4 KiB page, used in turn: a store
// into the payload whose address matches a load of the sample's vectors in
// its low 12 bits stalls the load, and a single buffer would hand that penalty
// (or its absence) to one contender by the accident of the heap's layout.
class BufferRing {
public:
    // Slots start 4096 + 64 = 4160 bytes apart, so each one lies 64 bytes further into its page
    // than the one before: slot 3 begins at 12480, which is 192 past a multiple of 4096 from the
    // start of the storage.
    static constexpr std::size_t count = 8;
    // The capacity given to both encoders. It has to stay below the slot distance of 4160, or a
    // long payload would run into the next slot.
    static constexpr std::size_t size = 2048;

    BufferRing() : storage_(count * (4096 + 64)) {}
    // Hands out slots 0 to 7 and then 0 again, so a decoding loop needs all eight filled
    // beforehand.
    char* next() { return storage_.data() + (turn_++ % count) * (4096 + 64); }
    // Unlike next(), this does not wrap: i must be below count.
    char* at(std::size_t i) { return storage_.data() + i * (4096 + 64); }

private:
    std::vector<char> storage_;
    std::size_t turn_ = 0;
};

// ---- Fast CDR 1, by hand

void fc_write(Cdr& c, const ::generated::dds_::kivif::CommonSvParameters& x)
{
    c << x.timestamp << x.quality << x.display_value;
}
void fc_read(Cdr& c, ::generated::dds_::kivif::CommonSvParameters& x)
{
    c >> x.timestamp >> x.quality >> x.display_value;
}
void fc_write(Cdr& c, const wire::PsStatusSv& s)
{
    fc_write(c, s.common);
    // The order of this chain is the wire order and must match fc_read below. The stream holds no
    // member names, so two exchanged members of the same type would decode without an error into
    // the wrong places.
    c << s.pact_length << s.pact_motor_encoder << s.pact_ext_encoder << s.pact_screw_encoder << s.pact_setpoint
      << s.pact_status << s.pact_health << s.linear_encoders_initialized << s.pact_safety_status
      << s.pact_safety_health;
}
void fc_read(Cdr& c, wire::PsStatusSv& s)
{
    fc_read(c, s.common);
    c >> s.pact_length >> s.pact_motor_encoder >> s.pact_ext_encoder >> s.pact_screw_encoder >> s.pact_setpoint >>
        s.pact_status >> s.pact_health >> s.linear_encoders_initialized >> s.pact_safety_status >> s.pact_safety_health;
}
void fc_write(Cdr& c, const wire::SaStatusSv& s)
{
    fc_write(c, s.common);
    c << s.applied_force_setpoint << s.applied_force_setpoint_time << s.actuator_length << s.actuator_force
      << s.actuator_status << s.actuator_health;
}
void fc_read(Cdr& c, wire::SaStatusSv& s)
{
    fc_read(c, s.common);
    c >> s.applied_force_setpoint >> s.applied_force_setpoint_time >> s.actuator_length >> s.actuator_force >>
        s.actuator_status >> s.actuator_health;
}

template <class T>
std::size_t fc_encode(const T& s, char* buffer)
{
    // FastBuffer only wraps the caller's memory and cannot enlarge it; Fast CDR throws when a
    // sample does not fit.
    FastBuffer fb(buffer, BufferRing::size);
    Cdr c(fb, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    // Has to come before the members: it writes the four header bytes, and alignment is counted
    // from behind them. The returned length includes the header.
    c.serialize_encapsulation();
    fc_write(c, s);
    return c.getSerializedDataLength();
}

template <class T>
void fc_decode(char* bytes, std::size_t length, T& s)
{
    FastBuffer fb(bytes, length);
    Cdr c(fb, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    // Takes the byte order from the header, so the default given to the constructor matters only
    // until here.
    c.read_encapsulation();
    fc_read(c, s);
}

// ---- ours

template <class T>
std::size_t our_encode(const T& s, char* buffer, cdr::Version version)
{
    cdr::Encoder e(buffer, BufferRing::size, version);
    e.write_encapsulation();
    cdr::serialize(e, s);
    // Errors are collected in the encoder and looked at once, at the end; a length of 0 stands for
    // failure, since a successful encoding has at least its header.
    return e.ok() ? e.length() : 0;
}

template <class T>
bool our_decode(const char* bytes, std::size_t length, T& s)
{
    // The decoder is given no version, unlike the encoder: only the bytes themselves can tell it
    // which one was used.
    cdr::Decoder d(bytes, length);
    d.read_encapsulation();
    cdr::deserialize(d, s);
    return d.ok();
}

template <class T>
void check_same_bytes(const char* name)
{
    const T s = brelif_samples::full<T>();
    BufferRing ring;
    const std::size_t n = our_encode(s, ring.at(0), cdr::Version::xcdr1);
    const std::size_t m = fc_encode(s, ring.at(1));
    // The lengths are compared before memcmp, so that it reads only bytes both encoders wrote. The
    // test for 0 catches a failed encoding of ours.
    if (n == 0 || n != m || std::memcmp(ring.at(0), ring.at(1), n) != 0) {
        std::fprintf(stderr, "%s: our XCDR1 bytes differ from Fast CDR 1's\n", name);
        std::abort();
    }
}

template <class T>
void BM_EncodeOurs(benchmark::State& state, cdr::Version version)
{
    const T s = brelif_samples::full<T>();
    BufferRing ring;
    for (auto _ : state) {
        benchmark::DoNotOptimize(our_encode(s, ring.next(), version));
        // Makes the compiler treat the payload as read by someone, so the stores into the buffer
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
}

template <class T>
void BM_EncodeFastCdr1(benchmark::State& state)
{
    const T s = brelif_samples::full<T>();
    BufferRing ring;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fc_encode(s, ring.next()));
        benchmark::ClobberMemory();
    }
}

template <class T>
void BM_DecodeOurs(benchmark::State& state, cdr::Version version)
{
    const T s = brelif_samples::full<T>();
    BufferRing ring;
    std::size_t length = 0;
    // Every slot is filled because next() visits them all. One length serves for all, as the same
    // sample is encoded each time.
    for (std::size_t i = 0; i < BufferRing::count; ++i) {
        length = our_encode(s, ring.at(i), version);
    }
    // Declared outside the loop, so that constructing and destroying it is not timed.
    T out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(our_decode(ring.next(), length, out));
        benchmark::ClobberMemory();
    }
}

template <class T>
void BM_DecodeFastCdr1(benchmark::State& state)
{
    const T s = brelif_samples::full<T>();
    BufferRing ring;
    std::size_t length = 0;
    for (std::size_t i = 0; i < BufferRing::count; ++i) {
        length = fc_encode(s, ring.at(i));
    }
    // Kept across iterations: after the first one the vectors already have their capacity, and the
    // later ones time the decoding without allocations.
    T out;
    for (auto _ : state) {
        fc_decode(ring.next(), length, out);
        benchmark::ClobberMemory();
    }
}

}  // namespace

template <class T>
void register_type(const std::string& name)
{
    // The names begin with the direction and the type, so that a filter such as
    // "Encode/PsStatusSv" selects the three contenders to compare.
    benchmark::RegisterBenchmark(("Encode/" + name + "/FastCdr1").c_str(), BM_EncodeFastCdr1<T>);
    benchmark::RegisterBenchmark(("Encode/" + name + "/ours_xcdr1").c_str(), BM_EncodeOurs<T>, cdr::Version::xcdr1);
    benchmark::RegisterBenchmark(("Encode/" + name + "/ours_xcdr2").c_str(), BM_EncodeOurs<T>, cdr::Version::xcdr2);
    benchmark::RegisterBenchmark(("Decode/" + name + "/FastCdr1").c_str(), BM_DecodeFastCdr1<T>);
    benchmark::RegisterBenchmark(("Decode/" + name + "/ours_xcdr1").c_str(), BM_DecodeOurs<T>, cdr::Version::xcdr1);
    benchmark::RegisterBenchmark(("Decode/" + name + "/ours_xcdr2").c_str(), BM_DecodeOurs<T>, cdr::Version::xcdr2);
}

int main(int argc, char** argv)
{
    // Runs before anything is registered, whatever filter is given: a difference in the bytes ends
    // the process with no timings printed.
    check_same_bytes<wire::PsStatusSv>("PsStatusSv");
    check_same_bytes<wire::SaStatusSv>("SaStatusSv");
    register_type<wire::PsStatusSv>("PsStatusSv");
    register_type<wire::SaStatusSv>("SaStatusSv");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
