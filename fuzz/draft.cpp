// An editor draft as read back after a crash; what reads survives its own writer unchanged.
#include "core/draft.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zembrio::fuzz::survives_its_writer<zembrio::DraftDoc>(zembrio::fuzz::text_of(data, size),
                                                                 "a draft does not survive its writer");
}
