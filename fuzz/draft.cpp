// An editor draft as read back after a crash; what reads survives its own writer unchanged.
#include "core/draft.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto doc = DraftDoc::deserialize(fuzz::text_of(data, size));
    if (!doc) return 0;
    const auto again = DraftDoc::deserialize(doc->to_json());
    if (!again || !(*again == *doc)) fuzz::violated("a draft does not survive its writer");
    return 0;
}
