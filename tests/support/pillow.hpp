// Decoding pictures with Pillow, an independent reader, for round-trip tests. Native only:
// on Windows, or where python3 with PIL is missing, the tests that use it skip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_child.hpp"

namespace zembrio::testing {

struct DecodedImage {
    std::string mode;  // Pillow's mode before conversion, e.g. "RGBA"
    std::string format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Whether Pillow can be used here.
inline bool pillow_available() {
#ifdef _WIN32
    return false;
#else
    static const bool available = [] {
        const auto r = run_child("/usr/bin/python3", {"-c", "import PIL.Image"});
        return r.exit_code == 0;
    }();
    return available;
#endif
}

// The picture decoded by Pillow and converted to RGBA, or none when Pillow failed (its
// message goes to `error`).
inline std::optional<DecodedImage> pillow_decode(const std::filesystem::path& file,
                                                 std::string* error = nullptr) {
    const std::filesystem::path raw = file.string() + ".pillow.rgba";
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "im.load()\n"
        "print(im.format, im.mode, im.size[0], im.size[1])\n"
        "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\n";
    const auto r = run_child("/usr/bin/python3", {"-c", script, file.string(), raw.string()});
    if (r.exit_code != 0) {
        if (error) *error = r.err;
        return std::nullopt;
    }
    DecodedImage img;
    std::istringstream header(r.out);
    header >> img.format >> img.mode >> img.width >> img.height;
    const std::string bytes = read_file(raw);
    img.rgba.assign(bytes.begin(), bytes.end());
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    return img;
}

// Writes an RGBA picture with Pillow in the format the file's extension names ("png",
// "bmp", "gif", "jpg"); false when Pillow failed.
inline bool pillow_write(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                         const std::vector<std::uint8_t>& rgba, const std::string& mode = "RGBA") {
    const std::filesystem::path raw = file.string() + ".in.rgba";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    }
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
        "im = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
        "if sys.argv[5] != 'RGBA': im = im.convert(sys.argv[5])\n"
        "im.save(sys.argv[2])\n";
    const auto r = run_child("/usr/bin/python3", {"-c", script, raw.string(), file.string(),
                                                  std::to_string(width), std::to_string(height), mode});
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    return r.exit_code == 0;
}

}  // namespace zembrio::testing
