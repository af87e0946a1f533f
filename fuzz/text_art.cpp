// A text-art balloon (.ans) at radii chosen by the input's size.
#include "core/image_ascii.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    (void)image_ascii::sprite_from_text(fuzz::text_of(data, size), 4 + size % 29, 2 + size % 13,
                                        image_ascii::TEXT_ART_INK);
    return 0;
}
