// What the fuzz targets share: the input as text, a scratch file for readers that take a
// path, and the way a broken property is reported (an abort libFuzzer records as a crash).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/util/process_id.hpp"

namespace zembrio::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("zembrio-fuzz-" + std::to_string(process_id()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_dir(), ignored);
        });
        return d;
    }();
    return dir;
}

// The input written to one file of this process below the temporary folder, named `name`.
inline std::filesystem::path scratch_file(std::string_view name, std::string_view bytes) {
    const auto path = scratch_dir() / std::string(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

[[noreturn]] inline void violated(const char* property) {
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

// A document that reads must read back unchanged from what its writer makes of it.
template <class Doc>
int survives_its_writer(std::string_view text, const char* what) {
    const auto doc = Doc::deserialize(text);
    if (!doc) return 0;
    const auto again = Doc::deserialize(doc->to_json());
    if (!again || !(*again == *doc)) violated(what);
    return 0;
}

}  // namespace zembrio::fuzz
