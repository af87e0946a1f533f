// A balloon picture's sprite cache, read from the file beside it as the loader does.
#include "core/image_ascii.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto path = fuzz::scratch_file("x.sprite.json", fuzz::text_of(data, size));
    (void)image_ascii::read_sprite_radii(path);
    (void)image_ascii::read_sprite_cache(path);
    return 0;
}
