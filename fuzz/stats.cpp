// stats.json as read at every parade; what reads survives its own writer unchanged.
#include "core/stats.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zembrio::fuzz::survives_its_writer<zembrio::Stats>(zembrio::fuzz::text_of(data, size),
                                                              "stats do not survive their writer");
}
