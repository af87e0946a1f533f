// PNG writing: 8-bit RGBA pictures as PNG files of our own chunk layout over zlib.
//
// The filter and the compression settings are fixed, so the same pixels always give the
// same bytes (the self-test compares its frames byte for byte).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zembrio {

struct PngWriteError {
    // Creating or writing the file failed.
    struct Io {
        std::string path;
        std::string error;
    };
    // The encoder of the format the extension names failed.
    struct Encode {
        std::string path;
        std::string error;
        std::string format = "png";
    };
    // The extension names none of the formats that can be written.
    struct Format {
        std::string path;
    };
    std::variant<Io, Encode, Format> value;

    std::string to_string() const;
};

namespace png {

// The whole PNG file of a width × height picture given as rows of RGBA bytes from the top.
// Fails (with the encoder's text) on a size PNG cannot hold or data of the wrong length.
std::expected<std::vector<std::uint8_t>, std::string> encode_rgba(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height);

// The whole file of the picture in the format the path's extension (any letter case)
// selects: ".png", ".jpg" or ".jpeg" (JPEG), ".bmp", ".gif"; any other fails as Format.
std::expected<std::vector<std::uint8_t>, PngWriteError> encode_for_path(const std::filesystem::path& path,
                                                                        std::span<const std::uint8_t> rgba,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height);

// Encodes (as encode_for_path) and writes the file, creating or replacing it.
std::expected<void, PngWriteError> write_rgba(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height);

// Writes an encoded file's bytes, creating or replacing it; fails as write_rgba does when the
// file cannot be created or written.
std::expected<void, PngWriteError> write_encoded(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace png
}  // namespace zembrio
