// libFuzzer entry: the ZIP layer and the package and preset openers over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/share_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!zembrio::share_check::archive_bytes(bytes)) std::abort();
    return 0;
}
