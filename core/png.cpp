#include "core/png.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/image_encode.hpp"
#include "core/util/errno_text.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "core/util/text.hpp"

namespace zembrio {

std::string PngWriteError::to_string() const {
    if (const auto* io = std::get_if<Io>(&value))
        return format("io error writing {}: {}", io->path, io->error);
    if (const auto* enc = std::get_if<Encode>(&value))
        return format("failed to encode {} for {}: {}", enc->format, enc->path, enc->error);
    return format("no picture format for {}: the extension must be .png, .jpg, .jpeg, .bmp or .gif",
                  std::get<Format>(value).path);
}

namespace png {
namespace {

// Every row is stored unfiltered and deflated at level 6 with zlib's default strategy.
// Parade frames are flat runs of colour whose rows repeat once per cell row, which deflate's
// matches find directly: measured on the default 1920 x 1080 frame this gives a smaller file
// than any fixed filter and than libpng's adaptive filtering, and no time goes to filtering.
constexpr std::uint8_t kFilterNone = 0;
constexpr int kLevel = 6;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
// IDAT chunks of at most this many bytes.
constexpr std::size_t kChunkBytes = 1u << 20;
// Largest width or height PNG allows.
constexpr std::uint32_t kMaxEdge = 0x7FFFFFFFu;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// One chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t n) {
    put_u32(out, static_cast<std::uint32_t>(n));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(n + 4));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

void put_signature(std::vector<std::uint8_t>& out) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature.begin(), kSignature.end());
}

void put_ihdr(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.push_back(8);  // bits per channel
    ihdr.push_back(6);  // colour type: RGBA
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering (one filter byte per row)
    ihdr.push_back(0);  // no interlace
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
}

// Deflates the rows, each after its filter byte, appending the stream as IDAT chunks.
std::expected<void, std::string> put_idat(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba,
                                          std::uint32_t width, std::uint32_t height) {
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, 15, 8, kStrategy) != Z_OK) {
        return std::unexpected(format("deflate setup failed: {}", z.msg ? z.msg : "unknown"));
    }
    const std::size_t stride = std::size_t{width} * 4;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    auto flush_chunk = [&] {
        const std::size_t n = chunk.size() - z.avail_out;
        if (n > 0) put_chunk(out, "IDAT", chunk.data(), n);
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
    };
    // Deflates n bytes (none with Z_FINISH), emptying the chunk buffer whenever it fills.
    auto feed = [&](const std::uint8_t* data, std::size_t n, int flush) -> bool {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            const int rc = deflate(&z, flush);
            // Z_BUF_ERROR only says that this call had nothing to do.
            if (rc == Z_STREAM_ERROR) return false;
            if (z.avail_out == 0) {
                flush_chunk();
                continue;
            }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0) return true;
        }
    };
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        ok = feed(&kFilterNone, 1, Z_NO_FLUSH) && feed(rgba.data() + y * stride, stride, Z_NO_FLUSH);
    }
    ok = ok && feed(nullptr, 0, Z_FINISH);
    std::expected<void, std::string> result;
    if (ok) {
        flush_chunk();
    } else {
        result = std::unexpected(format("deflate failed: {}", z.msg ? z.msg : "unknown"));
    }
    deflateEnd(&z);
    return result;
}

struct Encoder {
    const char* format;  // as the failure names it
    std::expected<std::vector<std::uint8_t>, std::string> (*encode)(std::span<const std::uint8_t>,
                                                                    std::uint32_t, std::uint32_t);
};

// The encoder of the format the path's extension names (any letter case); none for others.
std::optional<Encoder> encoder_for(const std::filesystem::path& path) {
    const std::string ext = text::ascii_lower(path_text(path.extension()));
    if (ext == ".png") return Encoder{"png", &encode_rgba};
    if (ext == ".jpg" || ext == ".jpeg") return Encoder{"jpeg", &image::encode_jpeg};
    if (ext == ".bmp") return Encoder{"bmp", &image::encode_bmp};
    if (ext == ".gif") return Encoder{"gif", &image::encode_gif};
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return std::unexpected(format("a {}x{} image has no pixels", width, height));
    if (width > kMaxEdge || height > kMaxEdge || width > SIZE_MAX / 4 / height) {
        return std::unexpected(format("a {}x{} image is too large for png", width, height));
    }
    const std::size_t expected_size = std::size_t{width} * height * 4;
    if (rgba.size() != expected_size) {
        return std::unexpected(
            format("{} bytes of pixels do not make a {}x{} rgba image", rgba.size(), width, height));
    }
    std::vector<std::uint8_t> out;
    out.reserve(expected_size / 8 + 1024);
    put_signature(out);
    put_ihdr(out, width, height);
    if (auto idat = put_idat(out, rgba, width, height); !idat) return std::unexpected(idat.error());
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

std::expected<std::vector<std::uint8_t>, PngWriteError> encode_for_path(const std::filesystem::path& path,
                                                                        std::span<const std::uint8_t> rgba,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height) {
    const auto encoder = encoder_for(path);
    if (!encoder) return std::unexpected(PngWriteError{PngWriteError::Format{path_text(path)}});
    auto bytes = encoder->encode(rgba, width, height);
    if (!bytes) {
        return std::unexpected(
            PngWriteError{PngWriteError::Encode{path_text(path), bytes.error(), encoder->format}});
    }
    return std::move(*bytes);
}

std::expected<void, PngWriteError> write_rgba(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
    auto bytes = encode_for_path(path, rgba, width, height);
    if (!bytes) return std::unexpected(bytes.error());
    return write_encoded(path, *bytes);
}

std::expected<void, PngWriteError> write_encoded(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected(PngWriteError{PngWriteError::Io{path_text(path), errno_text()}});
    errno = 0;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return std::unexpected(PngWriteError{PngWriteError::Io{path_text(path), errno_text()}});
    return {};
}

}  // namespace png
}  // namespace zembrio
