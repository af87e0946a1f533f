// libFuzzer entry: the manifest reader, its validation and conversions over any text; a
// manifest that reads must read back equal from its own JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/share_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!zembrio::share_check::manifest_text(text)) std::abort();
    return 0;
}
