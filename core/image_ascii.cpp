#include "core/image_ascii.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "core/balloon.hpp"
#include "core/image_decode.hpp"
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

std::string errno_text(const char* fallback) {
    const int e = errno;
    return e != 0 ? std::error_code(e, std::generic_category()).message() : std::string(fallback);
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

void append_json_string(std::string& out, char32_t c) {
    out += '"';
    switch (c) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\f':
            out += "\\f";
            break;
        case U'\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                text::append_utf8(out, c);
            }
    }
    out += '"';
}

void append_u64_member(std::string& out, bool& first, std::string_view key, std::uint64_t v) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(v);
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

using JsonResult = std::expected<void, std::string>;

class JsonCursor {
  public:
    explicit JsonCursor(std::string_view text) : s_(text) {}

    std::string error(std::string_view message) const {
        std::uint64_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return format("{} at line {} column {}", message, line, column);
    }
    std::unexpected<std::string> fail(std::string_view message) const {
        return std::unexpected(error(message));
    }

    void ws() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool at_end() const { return at_ >= s_.size(); }
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    // Consumes c (after white space) when it is next.
    bool take(char c) {
        ws();
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    JsonResult expect(char c) {
        if (take(c)) return {};
        return fail(at_end() ? "EOF while parsing a value" : format("expected `{}`", c));
    }
    bool take_word(std::string_view w) {
        ws();
        if (s_.substr(at_).starts_with(w)) {
            at_ += w.size();
            return true;
        }
        return false;
    }

    std::expected<std::u32string, std::string> string() {
        ws();
        if (peek() != '"')
            return fail(at_end() ? "EOF while parsing a value" : "invalid type: expected a string");
        ++at_;
        std::string raw;
        for (;;) {
            if (at_end()) return fail("EOF while parsing a string");
            const char c = s_[at_];
            if (c == '"') {
                ++at_;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                raw += c;
                ++at_;
                continue;
            }
            ++at_;
            if (at_end()) return fail("EOF while parsing a string");
            const char e = s_[at_++];
            switch (e) {
                case '"':
                    raw += '"';
                    break;
                case '\\':
                    raw += '\\';
                    break;
                case '/':
                    raw += '/';
                    break;
                case 'b':
                    raw += '\b';
                    break;
                case 'f':
                    raw += '\f';
                    break;
                case 'n':
                    raw += '\n';
                    break;
                case 'r':
                    raw += '\r';
                    break;
                case 't':
                    raw += '\t';
                    break;
                case 'u': {
                    auto hi = hex4();
                    if (!hi) return std::unexpected(hi.error());
                    char32_t cp = *hi;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!(at_ + 1 < s_.size() && s_[at_] == '\\' && s_[at_ + 1] == 'u')) {
                            return fail("lone leading surrogate in hex escape");
                        }
                        at_ += 2;
                        auto lo = hex4();
                        if (!lo) return std::unexpected(lo.error());
                        if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    text::append_utf8(raw, cp);
                    break;
                }
                default:
                    return fail("invalid escape");
            }
        }
        auto decoded = text::decode_utf8(raw);
        if (!decoded) return fail("invalid unicode in string");
        return std::move(*decoded);
    }

    // A non-negative integer literal within 64 bits.
    std::expected<std::uint64_t, std::string> u64(std::string_view expected_what = "u64") {
        ws();
        const std::size_t start = at_;
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
            if (auto n = number(); !n) return std::unexpected(n.error());
            const std::string_view lit = s_.substr(start, at_ - start);
            if (lit.find_first_of(".eE") != std::string_view::npos) {
                return fail(format("invalid type: floating point `{}`, expected {}", lit, expected_what));
            }
            if (lit.starts_with('-'))
                return fail(format("invalid value: integer `{}`, expected {}", lit, expected_what));
            std::uint64_t v = 0;
            for (char d : lit) {
                const auto digit = static_cast<std::uint64_t>(d - '0');
                if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    return fail(format("invalid value: integer `{}`, expected {}", lit, expected_what));
                }
                v = v * 10 + digit;
            }
            return v;
        }
        return fail(at_end() ? "EOF while parsing a value"
                             : format("invalid type: expected {}", expected_what));
    }

    // Checks and skips any JSON value.
    JsonResult skip_value(int depth = 0) {
        if (depth > 128) return fail("recursion limit exceeded");
        ws();
        const char c = peek();
        if (c == '"') {
            auto s = string();
            if (!s) return std::unexpected(s.error());
            return {};
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (take_word("true") || take_word("false") || take_word("null")) return {};
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            ++at_;
            if (take(object ? '}' : ']')) return {};
            for (;;) {
                if (object) {
                    auto key = string();
                    if (!key) return std::unexpected(key.error());
                    if (auto r = expect(':'); !r) return r;
                }
                if (auto r = skip_value(depth + 1); !r) return r;
                if (take(',')) continue;
                if (take(object ? '}' : ']')) return {};
                return fail(at_end() ? "EOF while parsing a value"
                            : object ? "expected `,` or `}`"
                                     : "expected `,` or `]`");
            }
        }
        return fail(at_end() ? "EOF while parsing a value" : "expected value");
    }

  private:
    std::expected<char32_t, std::string> hex4() {
        if (at_ + 4 > s_.size()) return fail("EOF while parsing a string");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<char32_t>(h - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return v;
    }

    JsonResult number() {
        auto digits = [&] {
            const std::size_t from = at_;
            while (peek() >= '0' && peek() <= '9') ++at_;
            return at_ > from;
        };
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("invalid number");
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return fail("invalid number");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return fail("invalid number");
        }
        return {};
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

struct SpriteDoc {
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::vector<char32_t> chars;
    std::vector<Rgb> colors;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> radii;
};

// Reads a JSON array, calling element() for each element.
template <class Element>
JsonResult read_array(JsonCursor& in, Element&& element) {
    if (auto r = in.expect('['); !r) return r;
    if (in.take(']')) return {};
    for (;;) {
        if (auto r = element(); !r) return r;
        if (in.take(',')) continue;
        if (in.take(']')) return {};
        return in.fail(in.at_end() ? "EOF while parsing a list" : "expected `,` or `]`");
    }
}

std::expected<SpriteDoc, std::string> parse_sprite_doc(std::string_view text) {
    JsonCursor in(text);
    SpriteDoc doc;
    bool has_cols = false, has_rows = false, has_chars = false, has_colors = false;
    std::unordered_set<std::u32string> seen;
    if (auto r = in.expect('{'); !r) return std::unexpected(r.error());
    if (!in.take('}')) {
        for (;;) {
            auto key = in.string();
            if (!key) return std::unexpected(key.error());
            if (!seen.insert(*key).second) {
                return in.fail(format("duplicate field `{}`", text::encode_utf8(*key)));
            }
            if (auto r = in.expect(':'); !r) return std::unexpected(r.error());
            JsonResult member;
            if (*key == U"cols" || *key == U"rows") {
                auto v = in.u64();
                if (!v) return std::unexpected(v.error());
                (*key == U"cols" ? doc.cols : doc.rows) = *v;
                (*key == U"cols" ? has_cols : has_rows) = true;
            } else if (*key == U"chars") {
                has_chars = true;
                member = read_array(in, [&]() -> JsonResult {
                    auto s = in.string();
                    if (!s) return std::unexpected(s.error());
                    if (s->size() != 1) {
                        return in.fail(format("invalid value: string {:?}, expected a single character",
                                              text::encode_utf8(*s)));
                    }
                    doc.chars.push_back((*s)[0]);
                    return {};
                });
            } else if (*key == U"colors") {
                has_colors = true;
                member = read_array(in, [&]() -> JsonResult {
                    std::uint64_t channels[3] = {0, 0, 0};
                    std::size_t n = 0;
                    auto r = read_array(in, [&]() -> JsonResult {
                        auto v = in.u64("u8");
                        if (!v) return std::unexpected(v.error());
                        if (*v > 255) return in.fail(format("invalid value: integer `{}`, expected u8", *v));
                        if (n == 3) return in.fail("invalid length 4, expected an array of three integers");
                        channels[n++] = *v;
                        return {};
                    });
                    if (!r) return r;
                    if (n != 3)
                        return in.fail(format("invalid length {}, expected an array of three integers", n));
                    doc.colors.push_back(Rgb{static_cast<std::uint8_t>(channels[0]),
                                             static_cast<std::uint8_t>(channels[1]),
                                             static_cast<std::uint8_t>(channels[2])});
                    return {};
                });
            } else if (*key == U"radii") {
                if (in.take_word("null")) {
                    doc.radii.reset();
                } else {
                    std::uint64_t r2[2] = {0, 0};
                    std::size_t n = 0;
                    member = read_array(in, [&]() -> JsonResult {
                        auto v = in.u64();
                        if (!v) return std::unexpected(v.error());
                        if (n == 2) return in.fail("invalid length 3, expected an array of two integers");
                        r2[n++] = *v;
                        return {};
                    });
                    if (member && n != 2) {
                        member = in.fail(format("invalid length {}, expected an array of two integers", n));
                    }
                    if (member) doc.radii = std::pair{r2[0], r2[1]};
                }
            } else {
                member = in.skip_value();
            }
            if (!member) return std::unexpected(member.error());
            if (in.take(',')) continue;
            if (in.take('}')) break;
            return in.fail(in.at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
        }
    }
    in.ws();
    if (!in.at_end()) return in.fail("trailing characters");
    for (const auto& [present, name] : {std::pair{has_cols, "cols"}, std::pair{has_rows, "rows"},
                                        std::pair{has_chars, "chars"}, std::pair{has_colors, "colors"}}) {
        if (!present) return in.fail(format("missing field `{}`", name));
    }
    return doc;
}

std::expected<SpriteDoc, Error> read_sprite_doc(const std::filesystem::path& path) {
    auto data = read_limited(path, SPRITE_CACHE_LIMIT);
    if (!data) return std::unexpected(data.error());
    if (!text::is_valid_utf8(*data)) return fail(Error::Io{"stream did not contain valid UTF-8"});
    auto doc = parse_sprite_doc(*data);
    if (!doc) return fail(Error::Art{format("sprite decode failed: {}", doc.error())});
    return std::move(*doc);
}

}  // namespace

std::expected<std::string, Error> sprite_cache_text(const Sprite& sprite, std::uint64_t rx,
                                                    std::uint64_t ry) {
    std::string out = "{";
    bool first = true;
    append_u64_member(out, first, "cols", sprite.cols);
    append_u64_member(out, first, "rows", sprite.rows);
    out += ",\"chars\":[";
    for (std::size_t i = 0; i < sprite.chars.size(); ++i) {
        if (!is_scalar(sprite.chars[i])) {
            return fail(Error::Art{format("sprite encode failed: U+{} is not a Unicode scalar value",
                                          static_cast<std::uint32_t>(sprite.chars[i]))});
        }
        if (i > 0) out += ',';
        append_json_string(out, sprite.chars[i]);
    }
    out += "],\"colors\":[";
    for (std::size_t i = 0; i < sprite.colors.size(); ++i) {
        const Rgb c = sprite.colors[i];
        out += format("{}[{},{},{}]", i > 0 ? "," : "", c.r, c.g, c.b);
    }
    out += format("],\"radii\":[{},{}]}", rx, ry);
    return out;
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
