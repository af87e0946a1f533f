// A picture dropped into the balloons folder, converted at radii chosen by the input's
// size; every decode of one file gives one result, of the size its header declares.
#include "core/image_ascii.hpp"
#include "core/image_decode.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)image_ascii::sprite_from_image_bytes(bytes, 1 + size % 16, 1 + size / 16 % 8);
    const auto first = image::decode_rgba(bytes);
    const auto second = image::decode_rgba(bytes);
    if (first.has_value() != second.has_value() || (first && first->pixels != second->pixels) ||
        (!first && first.error() != second.error())) {
        fuzz::violated("two decodes of one picture differ");
    }
    // The size checks before a decode read the header: it must be the decoded size.
    if (const auto size = image::probe(bytes);
        first && size && (size->width != first->width || size->height != first->height)) {
        fuzz::violated("the header's size is not the decoded picture's");
    }
    return 0;
}
