// A drawn document (sprites, balloons, decorations, grass) as read from the drawn folders;
// what reads survives its own writer unchanged.
#include "core/drawn.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto doc = DrawnDoc::deserialize(fuzz::text_of(data, size));
    if (!doc) return 0;
    const auto again = DrawnDoc::deserialize(doc->to_json());
    if (!again || !(*again == *doc)) fuzz::violated("a drawn document does not survive its writer");
    return 0;
}
