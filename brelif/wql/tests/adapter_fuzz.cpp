// Payload frames are network input: decoding any bytes into any adapter must
// neither crash nor leak, and whatever decodes must survive the way back.
// The first byte picks the type, the rest is the payload.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "brelif/wql/BrelifWqlImpl.hpp"
#include "brelif_samples.hpp"

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "adapter fuzz: %s\n", what);
    std::abort();
}

std::string encoded(const google::protobuf::MessageLite& m)
{
    std::string out;
    if (!m.SerializePartialToString(&out)) broken("a decoded message did not encode");
    return out;
}

template <class A>
void roundTrip(const std::uint8_t* data, std::size_t size)
{
    A a;
    if (!a.fromByteArray(data, size)) return;

    // Decoded means complete: both encoders take it, and give one encoding.
    std::string text;
    zmq::message_t frame;
    if (!a.toByteArray(text) || !a.toByteArray(frame) || frame.to_string() != text)
        broken("a decoded sample did not encode");
    A again;
    if (!again.fromByteArray(text) || encoded(*again.getWqlMessage()) != text) broken("re-encoding changed the sample");

    // Through the accessors: uint16 members keep their low 16 bits only, so
    // a clone of a clone must equal the clone.
    auto first = a.clone();
    auto second = first->clone();
    const auto& f = dynamic_cast<const A&>(*first);
    const auto& s = dynamic_cast<const A&>(*second);
    std::string ft, st;
    if (!f.toByteArray(ft) || !s.toByteArray(st) || ft != st) broken("clone is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // Protobuf reports every ill-formed UTF-8 string; that is no finding here.
    const google::protobuf::LogSilencer quiet;
    using RoundTrip = void (*)(const std::uint8_t*, std::size_t);
#define ROUND_TRIP(T) &roundTrip<brelif::wql::T##Impl>,
    static const RoundTrip types[] = {BRELIF_FOR_EACH_TYPE(ROUND_TRIP)};
#undef ROUND_TRIP
    types[data[0] % (sizeof types / sizeof types[0])](data + 1, size - 1);
    return 0;
}
