// stats.json as read at every parade; what reads survives its own writer unchanged.
#include "core/stats.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto stats = Stats::deserialize(fuzz::text_of(data, size));
    if (!stats) return 0;
    const auto again = Stats::deserialize(stats->to_json());
    if (!again || !(*again == *stats)) fuzz::violated("stats do not survive their writer");
    return 0;
}
