#include "core/image_ascii.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "core/balloon.hpp"
#include "core/doc_json.hpp"
#include "core/drawn.hpp"
#include "core/image_decode.hpp"
#include "core/util/errno_text.hpp"
#include "core/util/file_read.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/path_text.hpp"
#include "core/util/process_id.hpp"
#include "core/util/text.hpp"

namespace zembrio {

std::string ImageAsciiError::to_string() const {
    struct Visitor {
        std::string operator()(const Decode& e) const { return format("image decode failed: {}", e.message); }
        std::string operator()(const Io& e) const { return format("io error: {}", e.message); }
        std::string operator()(const BadSize& e) const { return format("bad balloon size: {}", e.text); }
        std::string operator()(const Art& e) const { return format("ascii art error: {}", e.text); }
        std::string operator()(const Alloc& e) const {
            return format("cannot allocate {} ({} bytes): {}", e.what, e.bytes, e.reason);
        }
    };
    return std::visit(Visitor{}, value);
}

namespace image_ascii {
namespace {

using Error = ImageAsciiError;
constexpr std::uint64_t kRadiusLimit = 1024;
constexpr std::uint64_t kReasonableRadius = 256;

std::unexpected<Error> fail(auto variant) { return std::unexpected(Error{std::move(variant)}); }

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// Reserves room for n elements up front, so that running out of memory is an error value.
template <class T>
std::expected<void, Error> reserve(std::vector<T>& v, std::uint64_t n, const char* what,
                                   std::uint64_t bytes) {
    try {
        if (n > v.max_size()) throw std::length_error("capacity overflow");
        v.reserve(static_cast<std::size_t>(n));
    } catch (const std::exception& e) {
        return fail(Error::Alloc{what, bytes, e.what()});
    }
    return {};
}

std::expected<void, Error> check_radii(std::uint64_t rx, std::uint64_t ry) {
    if (rx == 0 || ry == 0 || rx > kRadiusLimit || ry > kRadiusLimit) {
        return fail(Error::BadSize{format("rx={} ry={}", rx, ry)});
    }
    if (rx > kReasonableRadius || ry > kReasonableRadius) {
        return fail(Error::BadSize{format("rx={} ry={} exceeds reasonable {}", rx, ry, kReasonableRadius)});
    }
    return {};
}

std::expected<std::string, Error> read_limited(const std::filesystem::path& path, std::uint64_t limit) {
    auto data = read_file_capped(path, limit);
    if (data) return std::move(*data);
    if (data.error().kind == FileReadError::Kind::TooLarge) {
        return fail(Error::Io{format("{} is {} bytes, which exceeds the {} byte limit", path_text(path),
                                     data.error().size, limit)});
    }
    return fail(Error::Io{data.error().message});
}

// Lines split at line feeds; a carriage return right before a line feed goes with it, a
// final line feed starts no empty line.
std::expected<std::vector<std::u32string>, Error> split_lines(std::string_view text) {
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        ++count;
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    std::vector<std::u32string> lines;
    if (auto r = reserve(lines, count, "ascii art lines", saturating_mul(count, sizeof(std::u32string)));
        !r) {
        return std::unexpected(r.error());
    }
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, end - at);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        std::u32string row;
        try {
            row = text::decode_utf8_lossy(line);
        } catch (const std::exception& e) {
            return fail(Error::Alloc{"ascii art row", saturating_mul(text::char_count(line), 4), e.what()});
        }
        lines.push_back(std::move(row));
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

bool blank_line(const std::u32string& line) {
    return std::all_of(line.begin(), line.end(), [](char32_t c) { return c == U' '; });
}

// The result sprite's two arrays, reserved before they are filled.
std::expected<Sprite, Error> reserve_sprite(std::uint64_t cols, std::uint64_t rows, const char* chars_what,
                                            const char* colors_what) {
    Sprite s;
    const std::uint64_t cells = saturating_mul(cols, rows);
    if (auto r = reserve(s.chars, cells, chars_what, saturating_mul(cells, 4)); !r)
        return std::unexpected(r.error());
    if (auto r = reserve(s.colors, cells, colors_what, saturating_mul(cells, 3)); !r) {
        return std::unexpected(r.error());
    }
    s.cols = cols;
    s.rows = rows;
    return s;
}

std::uint8_t channel(float v) {
    return static_cast<std::uint8_t>(std::clamp(round_to<std::int32_t>(v), 0, 255));
}

}  // namespace

DiscCellSet disc_cell_set(std::int64_t rx, std::int64_t ry) {
    DiscCellSet set;
    for (const auto& o : balloon::disc_offsets(static_cast<float>(rx), static_cast<float>(ry))) {
        set.insert(DiscCell{o.dx, o.dy});
    }
    return set;
}

std::expected<Sprite, Error> sprite_from_image_file(const std::filesystem::path& path, std::uint64_t rx,
                                                    std::uint64_t ry) {
    auto data = read_limited(path, PICTURE_FILE_LIMIT);
    if (!data) return std::unexpected(data.error());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
    return sprite_from_image_bytes(std::span(bytes, data->size()), rx, ry);
}

std::expected<Sprite, Error> sprite_from_text_file(const std::filesystem::path& path, std::uint64_t rx,
                                                   std::uint64_t ry, Rgb ink) {
    auto data = read_limited(path, TEXT_FILE_LIMIT);
    if (!data) return std::unexpected(data.error());
    if (!text::is_valid_utf8(*data)) return fail(Error::Io{"stream did not contain valid UTF-8"});
    return sprite_from_text(*data, rx, ry, ink);
}

std::expected<Sprite, Error> sprite_from_text(std::string_view text, std::uint64_t rx, std::uint64_t ry,
                                              Rgb ink) {
    if (auto r = check_radii(rx, ry); !r) return std::unexpected(r.error());
    if (text.size() > TEXT_FILE_LIMIT) {
        return fail(Error::Art{format("ascii art {} bytes exceeds {}", text.size(), TEXT_FILE_LIMIT)});
    }
    auto lines = split_lines(text);
    if (!lines) return std::unexpected(lines.error());
    while (!lines->empty() && blank_line(lines->back())) lines->pop_back();
    if (lines->empty()) return fail(Error::Art{"empty ascii art"});

    std::uint64_t width = 0;
    for (const auto& line : *lines) width = std::max<std::uint64_t>(width, line.size());
    const std::uint64_t height = lines->size();
    auto art = reserve_sprite(width, height, "ascii art chars", "ascii art colors");
    if (!art) return std::unexpected(art.error());
    art->chars.assign(static_cast<std::size_t>(width * height), U' ');
    art->colors.assign(static_cast<std::size_t>(width * height), Rgb::white());
    for (std::uint64_t y = 0; y < height; ++y) {
        const auto& line = (*lines)[y];
        for (std::uint64_t x = 0; x < line.size(); ++x) {
            if (line[x] != U' ') art->chars[y * width + x] = line[x];
        }
    }
    const auto cropped = art->crop_to_ink();
    if (!cropped) return fail(Error::Art{"empty ascii art"});

    const std::uint64_t w = 2 * rx + 1;
    const std::uint64_t h = 2 * ry + 1;
    const std::uint64_t c = cropped->cols;
    const std::uint64_t r = cropped->rows;
    if (c > w || r > h) {
        return fail(Error::Art{format("art {}x{} exceeds disc {}x{} (rx={} ry={})", c, r, w, h, rx, ry)});
    }
    Sprite out = Sprite::blank(w, h);
    const std::uint64_t left = rx - c / 2;
    const std::uint64_t top = ry - r / 2;
    for (std::uint64_t y = 0; y < r; ++y) {
        for (std::uint64_t x = 0; x < c; ++x) {
            const char32_t ch = cropped->chars[y * c + x];
            if (ch == U' ') continue;
            out.chars[(top + y) * w + left + x] = ch;
            out.colors[(top + y) * w + left + x] = ink;
        }
    }
    const DiscCellSet disc = disc_cell_set(static_cast<std::int64_t>(rx), static_cast<std::int64_t>(ry));
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            if (out.chars[i] == U' ') continue;
            const DiscCell offset{static_cast<std::int64_t>(x) - static_cast<std::int64_t>(rx),
                                  static_cast<std::int64_t>(y) - static_cast<std::int64_t>(ry)};
            if (!disc.contains(offset)) {
                out.chars[i] = U' ';
                out.colors[i] = Rgb{0, 0, 0};
            }
        }
    }
    return out;
}

std::expected<Sprite, Error> sprite_from_image_bytes(std::span<const std::uint8_t> bytes, std::uint64_t rx,
                                                     std::uint64_t ry) {
    if (auto r = check_radii(rx, ry); !r) return std::unexpected(r.error());
    const auto size = image::probe(bytes);
    if (!size) return fail(Error::Decode{size.error()});
    const std::uint64_t w = size->width;
    const std::uint64_t h = size->height;
    if (w * h == 0) return fail(Error::BadSize{format("empty image {}x{}", w, h)});
    if (w * h > PICTURE_PIXEL_LIMIT) {
        return fail(Error::BadSize{format("image {}x{} exceeds {} pixels", w, h, PICTURE_PIXEL_LIMIT)});
    }
    if (w > PICTURE_EDGE_LIMIT || h > PICTURE_EDGE_LIMIT) {
        return fail(
            Error::BadSize{format("image {}x{} exceeds the {} px edge limit", w, h, PICTURE_EDGE_LIMIT)});
    }
    std::vector<std::uint8_t> source;
    if (auto r = reserve(source, w * h * 4, "source rgba buffer", w * h * 4); !r)
        return std::unexpected(r.error());
    auto decoded = image::decode_rgba(bytes, std::move(source));
    if (!decoded) return fail(Error::Decode{decoded.error()});
    if (decoded->width != w || decoded->height != h) {
        return fail(Error::BadSize{format("image decoded as {}x{}", decoded->width, decoded->height)});
    }

    const std::uint64_t cols = 2 * rx + 1;
    const std::uint64_t rows = 2 * ry + 1;
    auto out = reserve_sprite(cols, rows, "sprite chars", "sprite colors");
    if (!out) return std::unexpected(out.error());
    const DiscCellSet disc = disc_cell_set(static_cast<std::int64_t>(rx), static_cast<std::int64_t>(ry));
    const std::uint8_t* px = decoded->pixels.data();
    const double dw = static_cast<double>(w);
    const double dh = static_cast<double>(h);
    for (std::uint64_t y = 0; y < rows; ++y) {
        const double fy0 = static_cast<double>(y) * dh / static_cast<double>(rows);
        const double fy1 = static_cast<double>(y + 1) * dh / static_cast<double>(rows);
        const auto py0 = static_cast<std::uint64_t>(std::clamp(std::floor(fy0), 0.0, dh));
        const auto py1 = static_cast<std::uint64_t>(std::min(std::ceil(fy1), dh));
        for (std::uint64_t x = 0; x < cols; ++x) {
            const double fx0 = static_cast<double>(x) * dw / static_cast<double>(cols);
            const double fx1 = static_cast<double>(x + 1) * dw / static_cast<double>(cols);
            const auto px0 = static_cast<std::uint64_t>(std::clamp(std::floor(fx0), 0.0, dw));
            const auto px1 = static_cast<std::uint64_t>(std::clamp(std::ceil(fx1), 0.0, dw));
            double s = 0, sa = 0, sr = 0, sg = 0, sb = 0;
            for (std::uint64_t py = py0; py < py1; ++py) {
                const double fpy = static_cast<double>(py);
                const double wy = std::max(0.0, std::min(fpy + 1, fy1) - std::max(fy0, fpy));
                for (std::uint64_t pxi = px0; pxi < px1; ++pxi) {
                    const double fpx = static_cast<double>(pxi);
                    const double wx = std::max(0.0, std::min(fpx + 1, fx1) - std::max(fx0, fpx));
                    const double weight = wx * wy;
                    if (weight == 0.0) continue;
                    const std::uint8_t* p = px + (py * w + pxi) * 4;
                    const double a = static_cast<double>(p[3]) / 255.0;
                    s += weight;
                    sa += a * weight;
                    sr += static_cast<double>(p[0]) * a * weight;
                    sg += static_cast<double>(p[1]) * a * weight;
                    sb += static_cast<double>(p[2]) * a * weight;
                }
            }
            const DiscCell offset{static_cast<std::int64_t>(x) - static_cast<std::int64_t>(rx),
                                  static_cast<std::int64_t>(y) - static_cast<std::int64_t>(ry)};
            const bool inked =
                s > 0 && sa > 0 && static_cast<float>(sa / s * 255.0) >= 128.0f && disc.contains(offset);
            if (!inked) {
                out->chars.push_back(U' ');
                out->colors.push_back(Rgb{0, 0, 0});
                continue;
            }
            const auto r = static_cast<float>(sr / sa);
            const auto g = static_cast<float>(sg / sa);
            const auto b = static_cast<float>(sb / sa);
            const float lum = ((0.299f * r + 0.587f * g) + 0.114f * b) / 255.0f;
            if (!std::isfinite(lum)) {
                out->chars.push_back(U' ');
            } else {
                const float l = std::clamp(lum, 0.0f, 1.0f);
                out->chars.push_back(LUMA_RAMP[static_cast<std::size_t>(round_to<std::int32_t>(l * 68.0f))]);
            }
            out->colors.push_back(Rgb{channel(r), channel(g), channel(b)});
        }
    }
    if (out->chars.size() != cols * rows || out->colors.size() != cols * rows) {
        return fail(Error::BadSize{format("grid {}x{}", cols, rows)});
    }
    out->despeckle();
    return std::move(*out);
}

// The sprite cache document. Written compact, read strictly: a member given twice, a value
// of the wrong type or range and anything after the object make it unreadable.
namespace {

struct SpriteDoc {
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::vector<char32_t> chars;
    std::vector<Rgb> colors;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> radii;
};

using JsonError = doc_json::Error;

std::unexpected<JsonError> json_fail(const auto& result) { return std::unexpected(result.error()); }

// A JSON array of exactly n integers read by `read`.
template <std::size_t N, class T, class Read>
std::expected<std::array<T, N>, JsonError> read_fixed_array(doc_json::Reader& r, std::string_view what,
                                                            Read read) {
    std::array<T, N> out{};
    if (auto o = r.begin_array(what); !o) return json_fail(o);
    std::size_t n = 0;
    for (;;) {
        auto more = r.next_element();
        if (!more) return json_fail(more);
        if (!*more) break;
        if (n >= N) {
            // Count the rest for the message, checking it as JSON on the way; nothing more is
            // stored, however long the array.
            if (auto skip = r.skip_value(); !skip) return json_fail(skip);
            ++n;
            continue;
        }
        auto v = read(r);
        if (!v) return json_fail(v);
        out[n++] = *v;
    }
    if (n != N) return std::unexpected(r.error(format("invalid length {}, expected {}", n, what)));
    return out;
}

std::expected<Rgb, JsonError> read_rgb(doc_json::Reader& r) {
    auto c = read_fixed_array<3, std::uint8_t>(r, "an array of length 3",
                                               [](doc_json::Reader& rr) { return rr.read_u8(); });
    if (!c) return json_fail(c);
    return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

std::expected<SpriteDoc, JsonError> parse_sprite_doc(std::string_view text) {
    static constexpr std::string_view kNames[] = {"cols", "rows", "chars", "colors", "radii"};
    doc_json::Reader r(text);
    doc_json::Fields fields(kNames);
    // Members the document does not know may not repeat either.
    std::unordered_set<std::string> other_keys;
    SpriteDoc doc;
    if (auto o = r.begin_object("struct SpriteDoc"); !o) return json_fail(o);
    for (;;) {
        auto key = r.next_key();
        if (!key) return json_fail(key);
        if (!*key) break;
        auto index = fields.match(r, **key);
        if (!index) return json_fail(index);
        std::expected<void, JsonError> member;
        switch (index->value_or(SIZE_MAX)) {
            case 0:
            case 1: {
                auto v = r.read_u64();
                if (!v) return json_fail(v);
                (**index == 0 ? doc.cols : doc.rows) = *v;
                break;
            }
            case 2: {
                auto chars =
                    doc_json::read_sequence<char32_t>(r, [](doc_json::Reader& rr) { return rr.read_char(); });
                if (!chars) return json_fail(chars);
                doc.chars = std::move(*chars);
                break;
            }
            case 3: {
                auto colors = doc_json::read_sequence<Rgb>(r, read_rgb);
                if (!colors) return json_fail(colors);
                doc.colors = std::move(*colors);
                break;
            }
            case 4: {
                auto next = r.peek();
                if (!next) return json_fail(next);
                if (*next == doc_json::Token::Null) {
                    if (auto n = r.read_null(); !n) return json_fail(n);
                    doc.radii.reset();
                    break;
                }
                auto pair = read_fixed_array<2, std::uint64_t>(
                    r, "an array of length 2", [](doc_json::Reader& rr) { return rr.read_u64(); });
                if (!pair) return json_fail(pair);
                doc.radii = std::pair{(*pair)[0], (*pair)[1]};
                break;
            }
            default:
                if (!other_keys.insert(**key).second) {
                    return std::unexpected(r.error(format("duplicate field `{}`", **key)));
                }
                if (auto skip = r.skip_value(); !skip) return json_fail(skip);
                break;
        }
    }
    if (auto f = r.finish(); !f) return json_fail(f);
    for (std::size_t i = 0; i < 4; ++i) {
        if (!fields.seen(i)) return std::unexpected(doc_json::missing_field(r, kNames[i]));
    }
    return doc;
}

std::expected<SpriteDoc, Error> read_sprite_doc(const std::filesystem::path& path) {
    auto data = read_limited(path, SPRITE_CACHE_LIMIT);
    if (!data) return std::unexpected(data.error());
    if (!text::is_valid_utf8(*data)) return fail(Error::Io{"stream did not contain valid UTF-8"});
    auto doc = parse_sprite_doc(*data);
    if (!doc) return fail(Error::Art{format("sprite decode failed: {}", doc.error().text())});
    return std::move(*doc);
}

}  // namespace

std::expected<std::string, Error> sprite_cache_text(const Sprite& sprite, std::uint64_t rx,
                                                    std::uint64_t ry) {
    for (char32_t c : sprite.chars) {
        if (!text::is_scalar_value(c)) {
            return fail(Error::Art{format("sprite encode failed: U+{} is not a Unicode scalar value",
                                          static_cast<std::uint32_t>(c))});
        }
    }
    doc_json::Writer w(doc_json::Layout::Compact);
    w.begin_object();
    doc_json::u64_field_compact(w, "cols", sprite.cols);
    doc_json::u64_field_compact(w, "rows", sprite.rows);
    doc_json::cells_fields(w, sprite.chars, sprite.colors);
    w.key("radii");
    w.begin_array();
    w.u64(rx);
    w.u64(ry);
    w.end_array();
    w.end_object();
    return w.take();
}

std::expected<void, Error> write_sprite_cache(const Sprite& sprite, const std::filesystem::path& path,
                                              std::uint64_t rx, std::uint64_t ry) {
    auto text = sprite_cache_text(sprite, rx, ry);
    if (!text) return std::unexpected(text.error());

    std::string name = path_text(path.filename());
    if (name.empty()) name = "sprite.json";
    const std::filesystem::path tmp_name = path_from_utf8(format("{}.{}.tmp", name, process_id()));
    const std::filesystem::path tmp = path.has_parent_path() ? path.parent_path() / tmp_name : tmp_name;

    auto discard = [&] {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    };
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(Error::Io{errno_text("cannot create the temporary file")});
        out.write(text->data(), static_cast<std::streamsize>(text->size()));
        out.close();
        if (!out) {
            const std::string why = errno_text("write failed");
            discard();
            return fail(Error::Io{why});
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        discard();
        return fail(Error::Io{ec.message()});
    }
    return {};
}

std::expected<Sprite, Error> read_sprite_cache(const std::filesystem::path& path) {
    auto doc = read_sprite_doc(path);
    if (!doc) return std::unexpected(doc.error());
    const std::uint64_t n = doc->chars.size();
    const bool product_fits =
        doc->cols == 0 || doc->rows <= std::numeric_limits<std::uint64_t>::max() / doc->cols;
    if (!product_fits || n != doc->cols * doc->rows || n == 0 || doc->colors.size() != n) {
        return fail(Error::Art{"sprite dimensions mismatch"});
    }
    Sprite s;
    s.chars = std::move(doc->chars);
    s.colors = std::move(doc->colors);
    s.cols = doc->cols;
    s.rows = doc->rows;
    return s;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> read_sprite_radii(const std::filesystem::path& path) {
    auto doc = read_sprite_doc(path);
    if (!doc) return std::nullopt;
    return doc->radii;
}

}  // namespace image_ascii
}  // namespace zembrio
