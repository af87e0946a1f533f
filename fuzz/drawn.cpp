// A drawn document (sprites, balloons, decorations, grass) as read from the drawn folders;
// what reads survives its own writer unchanged.
#include "core/drawn.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zembrio::fuzz::survives_its_writer<zembrio::DrawnDoc>(
        zembrio::fuzz::text_of(data, size), "a drawn document does not survive its writer");
}
