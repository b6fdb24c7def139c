// libFuzzer target: arbitrary bytes into the type supports' deserialize.
#include "FuzzDeserialize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    brelif_fuzz::deserialize_one(data, size);
    return 0;
}
