// A picture a backdrop entry names, read from its file into a tile of a size chosen by
// the input's size.
#include "core/layer.hpp"
#include "core/util/path_text.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrio;
    const auto path = fuzz::scratch_file("backdrop.img", fuzz::text_of(data, size));
    (void)load_backdrop_image(path_text(path), 1 + size % 80, 1 + size / 80 % 40);
    return 0;
}
