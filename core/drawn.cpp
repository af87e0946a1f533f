#include "core/drawn.hpp"

#include <cassert>
#include <cmath>

#include "core/util/path_rules.hpp"
#include "core/util/text.hpp"

namespace zembrio {

namespace {

using doc_json::Error;
using doc_json::fail;
using doc_json::read_sequence;
using doc_json::Reader;
using doc_json::store;
using doc_json::Token;

constexpr std::string_view kind_names[] = {"sprite", "balloon", "grass", "decoration"};
constexpr std::string_view kind_debug_names[] = {"Sprite", "Balloon", "Grass", "Decoration"};

// Skips the rest of an open array or object and gives how many elements or members it had
// in all; `next` is the reader's step (next_element or next_key).
template <class Step>
std::expected<std::size_t, Error> count_rest(Reader& r, std::size_t so_far, Step (Reader::*next)()) {
    while (true) {
        auto more = (r.*next)();
        if (!more) return fail(more);
        if (!*more) return so_far;
        if (auto s = r.skip_value(); !s) return fail(s);
        ++so_far;
    }
}

std::expected<std::size_t, Error> count_rest_of_array(Reader& r, std::size_t so_far) {
    return count_rest(r, so_far, &Reader::next_element);
}

std::expected<std::size_t, Error> count_rest_of_object(Reader& r, std::size_t so_far) {
    return count_rest(r, so_far, &Reader::next_key);
}

// A unit variant written as {"name": null}: gives the name.
std::expected<std::string, Error> read_variant_map(Reader& r, std::string_view what) {
    if (auto o = r.begin_object(what); !o) return fail(o);
    auto key = r.next_key();
    if (!key) return fail(key);
    if (!*key) return std::unexpected(r.error("invalid length 0, expected a map with a single key"));
    if (auto v = r.read_null(); !v) return fail(v);
    auto count = count_rest_of_object(r, 1);
    if (!count) return fail(count);
    if (*count != 1) {
        return std::unexpected(
            r.error(format("invalid length {}, expected a map with a single key", *count)));
    }
    return std::move(**key);
}

// A unit variant as its name, written either way: "name" or {"name": null}.
std::expected<std::string, Error> read_unit_variant(Reader& r, std::string_view what, Token t) {
    if (t == Token::String) return r.read_string();
    if (t == Token::Object) return read_variant_map(r, what);
    return std::unexpected(r.invalid_type(what));
}

std::expected<Rgb, Error> read_color(Reader& r) {
    static constexpr std::string_view what = "an array of length 3";
    if (auto o = r.begin_array(what); !o) return fail(o);
    std::uint8_t c[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        auto more = r.next_element();
        if (!more) return fail(more);
        if (!*more) return std::unexpected(r.error(format("invalid length {}, expected {}", i, what)));
        auto v = r.read_u8();
        if (!v) return fail(v);
        c[i] = *v;
    }
    auto count = count_rest_of_array(r, 3);
    if (!count) return fail(count);
    if (*count != 3) return std::unexpected(r.error(format("invalid length {}, expected {}", *count, what)));
    return Rgb{c[0], c[1], c[2]};
}

std::expected<std::vector<char32_t>, Error> read_chars(Reader& r) {
    return read_sequence<char32_t>(r, [](Reader& rr) { return rr.read_char(); });
}

std::expected<std::vector<Rgb>, Error> read_colors(Reader& r) { return read_sequence<Rgb>(r, read_color); }

std::expected<std::optional<FrameDoc>, Error> read_reaction(Reader& r) {
    auto t = r.peek();
    if (!t) return fail(t);
    if (*t == Token::Null) {
        if (auto v = r.read_null(); !v) return fail(v);
        return std::optional<FrameDoc>();
    }
    auto frame = FrameDoc::deserialize(r);
    if (!frame) return fail(frame);
    return std::optional<FrameDoc>(std::move(*frame));
}

std::expected<std::vector<FrameDoc>, Error> read_frames(Reader& r) {
    return read_sequence<FrameDoc>(r, FrameDoc::deserialize);
}

// Reads the value of member `index` of a DrawnDoc (table order) into `doc`.
std::expected<void, Error> read_doc_member(Reader& r, std::size_t index, DrawnDoc& doc) {
    switch (index) {
        case 0:
            return store(r.read_u32(), doc.version);
        case 1:
            return store(deserialize_kind(r), doc.kind);
        case 2:
            return store(deserialize_size(r), doc.size);
        case 3:
            return store(read_frames(r), doc.frames);
        default:
            return store(read_reaction(r), doc.reaction);
    }
}

constexpr std::string_view doc_fields[] = {"version", "kind", "size", "frames", "reaction"};
constexpr std::string_view frame_fields[] = {"cols", "rows", "chars", "colors"};

std::expected<void, Error> read_frame_member(Reader& r, std::size_t index, FrameDoc& frame) {
    switch (index) {
        case 0:
            return store(r.read_u64(), frame.cols);
        case 1:
            return store(r.read_u64(), frame.rows);
        case 2:
            return store(read_chars(r), frame.chars);
        default:
            return store(read_colors(r), frame.colors);
    }
}

DrawnError bad_dimensions(std::string message) { return {DrawnError::BadDimensions{std::move(message)}}; }

}  // namespace

// ---------------------------------------------------------------------------------
// Vocabulary

std::string_view asset_kind_name(AssetKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }
std::string_view asset_kind_debug_name(AssetKind kind) {
    return kind_debug_names[static_cast<std::size_t>(kind)];
}

std::optional<AssetKind> parse_asset_kind(std::string_view name) {
    for (AssetKind kind : all_asset_kinds) {
        if (asset_kind_name(kind) == name) return kind;
    }
    return std::nullopt;
}

std::string_view size_class_name(SizeClass size) { return size == SizeClass::Big ? "big" : "small"; }

void format_arg(std::string& out, AssetKind kind, const FormatSpec& spec) {
    FormatSpec plain = spec;
    plain.debug = false;
    format_arg(out, spec.debug ? asset_kind_debug_name(kind) : asset_kind_name(kind), plain);
}

void format_arg(std::string& out, SizeClass size, const FormatSpec& spec) {
    format_arg(out, size_class_name(size), spec);
}

bool FrameShape::fits(std::uint64_t c, std::uint64_t r) const {
    switch (type) {
        case Type::Frame:
            return c == cols && r == rows;
        case Type::Disc: {
            if (c % 2 == 0 || r % 2 == 0) return false;
            const float rx = static_cast<float>((c - 1) / 2);
            const float ry = static_cast<float>((r - 1) / 2);
            const float want = ry * 1.5f;
            return std::round(want) == rx;
        }
        case Type::Tile:
            return r >= 1 && r <= 4 && c >= 1 && c <= 200;
    }
    return false;
}

std::string FrameShape::expectation() const {
    switch (type) {
        case Type::Frame:
            return format("{}x{}", cols, rows);
        case Type::Disc:
            return "an authoring disc frame (2rx+1 by 2ry+1 cells, rx = 1.5 ry)";
        case Type::Tile:
            return format("a tile of 1..={} rows and 1..={} columns", 4, 200);
    }
    return {};
}

// ---------------------------------------------------------------------------------
// Reading

std::expected<AssetKind, Error> deserialize_kind(Reader& r) {
    static constexpr std::string_view what = "enum AssetKind";
    auto t = r.peek();
    if (!t) return fail(t);
    auto name = read_unit_variant(r, what, *t);
    if (!name) return fail(name);
    if (auto kind = parse_asset_kind(*name)) return *kind;
    return std::unexpected(r.error(
        format("unknown variant `{}`, expected one of `sprite`, `balloon`, `grass`, `decoration`", *name)));
}

std::expected<std::optional<SizeClass>, Error> deserialize_size(Reader& r) {
    static constexpr std::string_view what = "enum SizeClass";
    auto t = r.peek();
    if (!t) return fail(t);
    if (*t == Token::Null) {
        if (auto v = r.read_null(); !v) return fail(v);
        return std::optional<SizeClass>();
    }
    auto name = read_unit_variant(r, what, *t);
    if (!name) return fail(name);
    if (*name == "big") return SizeClass::Big;
    if (*name == "small") return SizeClass::Small;
    return std::unexpected(r.error(format("unknown variant `{}`, expected `big` or `small`", *name)));
}

std::expected<FrameDoc, Error> FrameDoc::deserialize(Reader& r) {
    static constexpr std::string_view what = "struct FrameDoc";
    auto t = r.peek();
    if (!t) return fail(t);
    FrameDoc frame;
    if (*t == Token::Array) {
        if (auto o = r.begin_array(what); !o) return fail(o);
        for (std::size_t i = 0; i < std::size(frame_fields); ++i) {
            auto more = r.next_element();
            if (!more) return fail(more);
            if (!*more) {
                return std::unexpected(
                    r.error(format("invalid length {}, expected struct FrameDoc with 4 elements", i)));
            }
            if (auto m = read_frame_member(r, i, frame); !m) return fail(m);
        }
        auto count = count_rest_of_array(r, std::size(frame_fields));
        if (!count) return fail(count);
        if (*count != std::size(frame_fields)) {
            return std::unexpected(
                r.error(format("invalid length {}, expected struct FrameDoc with 4 elements", *count)));
        }
        return frame;
    }
    if (*t != Token::Object) return std::unexpected(r.invalid_type(what));
    doc_json::Fields fields(frame_fields);
    auto members = doc_json::read_members(r, what, fields,
                                          [&](std::size_t i) { return read_frame_member(r, i, frame); });
    if (!members) return fail(members);
    if (auto all = fields.require_all(r); !all) return fail(all);
    return frame;
}

std::expected<DrawnDoc, Error> DrawnDoc::deserialize(std::string_view bytes) {
    static constexpr std::string_view what = "struct DrawnDoc";
    Reader r(bytes);
    auto t = r.peek();
    if (!t) return fail(t);
    DrawnDoc doc;
    if (*t == Token::Array) {
        if (auto o = r.begin_array(what); !o) return fail(o);
        std::size_t i = 0;
        while (true) {
            auto more = r.next_element();
            if (!more) return fail(more);
            if (!*more) break;
            if (i == std::size(doc_fields)) {
                if (auto s = r.skip_value(); !s) return fail(s);
                auto count = count_rest_of_array(r, i + 1);
                if (!count) return fail(count);
                return std::unexpected(r.error(
                    format("invalid length {}, expected struct DrawnDoc with at most 5 elements", *count)));
            }
            if (auto m = read_doc_member(r, i, doc); !m) return fail(m);
            ++i;
        }
    } else if (*t == Token::Object) {
        doc_json::Fields fields(doc_fields);
        auto members = doc_json::read_members(r, what, fields,
                                              [&](std::size_t i) { return read_doc_member(r, i, doc); });
        if (!members) return fail(members);
    } else {
        return std::unexpected(r.invalid_type(what));
    }
    if (auto f = r.finish(); !f) return fail(f);
    return doc;
}

// ---------------------------------------------------------------------------------
// Validation

std::string DrawnError::message() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, IllegalName>) {
                return format("illegal asset name {:?} (use a-z, 0-9, '-' or '_', max {} characters)", e.name,
                              drawn::max_name_length);
            } else if constexpr (std::is_same_v<E, Io>) {
                return format("io error at {}: {}", e.path, e.error);
            } else if constexpr (std::is_same_v<E, Json>) {
                return format("invalid json at {}: {}", e.path, e.error);
            } else if constexpr (std::is_same_v<E, UnsupportedVersion>) {
                return format("unsupported drawn-document version {} (this build supports version {})",
                              e.found, e.supported);
            } else if constexpr (std::is_same_v<E, BadDimensions>) {
                return format("bad drawn-document dimensions: {}", e.message);
            } else if constexpr (std::is_same_v<E, NotFound>) {
                return format("no drawn asset named {:?}", e.name);
            } else if constexpr (std::is_same_v<E, TooLarge>) {
                return format("drawn document at {} is {} bytes (the limit is {})", e.path, e.size,
                              drawn::max_document_bytes);
            } else if constexpr (std::is_same_v<E, WrongKind>) {
                return format("expected a {} asset but found a {} one", e.expected, e.found);
            } else {
                return format("could not resolve the drawn-asset folder: {}", e.paths_error);
            }
        },
        value);
}

namespace drawn {

bool is_legal_name(std::string_view name) {
    if (name.empty() || name.size() > max_name_length) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    }
    return !path_rules::is_reserved_device_name(name);
}

std::expected<void, DrawnError> validate_name(std::string_view name) {
    if (!is_legal_name(name)) return std::unexpected(DrawnError{DrawnError::IllegalName{std::string(name)}});
    return {};
}

std::expected<FrameShape, DrawnError> shape_for(AssetKind kind, std::optional<SizeClass> size) {
    switch (kind) {
        case AssetKind::Balloon:
            return FrameShape::disc();
        case AssetKind::Grass:
            return FrameShape::tile();
        case AssetKind::Sprite:
        case AssetKind::Decoration:
            break;
    }
    if (!size)
        return std::unexpected(bad_dimensions(format("a {} document needs a size (big or small)", kind)));
    return *size == SizeClass::Big ? FrameShape::frame(150, 70) : FrameShape::frame(75, 35);
}

std::expected<void, DrawnError> check_shape(FrameShape shape, std::uint64_t cols, std::uint64_t rows,
                                            std::string_view label) {
    if (shape.fits(cols, rows)) return {};
    return std::unexpected(bad_dimensions(
        format("{} is {}x{}, but this kind needs {}", label, cols, rows, shape.expectation())));
}

std::expected<Sprite, DrawnError> check_frame(const FrameDoc& frame, FrameShape shape,
                                              std::string_view label) {
    if (auto s = check_shape(shape, frame.cols, frame.rows, label); !s) return std::unexpected(s.error());
    std::uint64_t cells = 0;
    if (__builtin_mul_overflow(frame.cols, frame.rows, &cells)) {
        return std::unexpected(bad_dimensions(format("{} declares an impossible size", label)));
    }
    if (frame.chars.size() != cells || frame.colors.size() != cells) {
        return std::unexpected(bad_dimensions(format("{} has {} chars and {} colours, but declares {} cells",
                                                     label, frame.chars.size(), frame.colors.size(), cells)));
    }
    return Sprite{frame.chars, frame.colors, frame.cols, frame.rows};
}

Sprite runtime_frame(const Sprite& canvas, AssetKind kind, std::optional<SizeClass> size) {
    if (kind == AssetKind::Sprite || kind == AssetKind::Decoration) {
        return crop_rows(canvas, size == SizeClass::Big ? 70 : 35);
    }
    return canvas;
}

}  // namespace drawn

Sprite crop_rows(const Sprite& sprite, std::uint64_t n) {
    n = std::min(n, sprite.rows);
    std::uint64_t cells = 0;
    const bool overflow = __builtin_mul_overflow(sprite.cols, n, &cells);
    if (overflow || cells == 0 || sprite.chars.size() < cells || sprite.colors.size() < cells) {
        // A consistent sprite never overflows here; an inconsistent one of impossible
        // size gets no cells rather than an allocation that cannot succeed.
        return overflow ? Sprite{{}, {}, 0, 0} : Sprite::blank(sprite.cols, n);
    }
    const auto count = static_cast<std::ptrdiff_t>(cells);
    return Sprite{{sprite.chars.begin(), sprite.chars.begin() + count},
                  {sprite.colors.begin(), sprite.colors.begin() + count},
                  sprite.cols,
                  n};
}

std::expected<DrawnAsset, DrawnError> DrawnDoc::validate() const {
    if (version != drawn::format_version) {
        return std::unexpected(DrawnError{DrawnError::UnsupportedVersion{version, drawn::format_version}});
    }
    auto shape = drawn::shape_for(kind, size);
    if (!shape) return std::unexpected(shape.error());
    if (frames.empty()) return std::unexpected(bad_dimensions("the document has no frames"));
    DrawnAsset asset;
    asset.kind = kind;
    asset.size = (kind == AssetKind::Balloon || kind == AssetKind::Grass) ? std::nullopt : size;
    asset.frames.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto sprite = drawn::check_frame(frames[i], *shape, format("frame {}", i));
        if (!sprite) return std::unexpected(sprite.error());
        asset.frames.push_back(std::move(*sprite));
    }
    if (reaction) {
        auto sprite = drawn::check_frame(*reaction, *shape, "the reaction frame");
        if (!sprite) return std::unexpected(sprite.error());
        asset.reaction = std::move(*sprite);
    }
    return asset;
}

// ---------------------------------------------------------------------------------
// Writing

FrameDoc FrameDoc::from_sprite(const Sprite& sprite) {
    return FrameDoc{sprite.cols, sprite.rows, sprite.chars, sprite.colors};
}

DrawnDoc DrawnDoc::from_asset(const DrawnAsset& asset) {
    DrawnDoc doc;
    doc.kind = asset.kind;
    doc.size = asset.size;
    doc.frames.reserve(asset.frames.size());
    for (const Sprite& frame : asset.frames) doc.frames.push_back(FrameDoc::from_sprite(frame));
    if (asset.reaction) doc.reaction = FrameDoc::from_sprite(*asset.reaction);
    return doc;
}

void FrameDoc::write_json(doc_json::Writer& w) const {
    w.begin_object();
    doc_json::u64_field(w, "cols", cols);
    doc_json::u64_field(w, "rows", rows);
    doc_json::cells_fields(w, chars, colors);
    w.end_object();
}

std::string DrawnDoc::to_json() const {
    doc_json::Writer w;
    w.begin_object();
    doc_json::u32_field(w, "version", version);
    doc_json::kind_field(w, kind);
    doc_json::size_field(w, size);
    doc_json::frames_field(w, frames);
    if (reaction) {
        w.key("reaction");
        reaction->write_json(w);
    }
    w.end_object();
    return w.take();
}

namespace doc_json {

void kind_field(Writer& w, AssetKind kind) { string_field(w, "kind", asset_kind_name(kind)); }

void size_field(Writer& w, std::optional<SizeClass> size) {
    w.key("size");
    if (size) {
        w.string(size_class_name(*size));
    } else {
        w.null();
    }
}

void cells_fields(Writer& w, std::span<const char32_t> chars, std::span<const Rgb> colors) {
    w.key("chars");
    w.begin_array();
    for (char32_t c : chars) w.character(c);
    w.end_array();
    w.key("colors");
    w.begin_array();
    for (const Rgb& c : colors) {
        w.begin_array();
        w.u64(c.r);
        w.u64(c.g);
        w.u64(c.b);
        w.end_array();
    }
    w.end_array();
}

void frames_field(Writer& w, std::span<const FrameDoc> frames) {
    w.key("frames");
    w.begin_array();
    for (const FrameDoc& frame : frames) frame.write_json(w);
    w.end_array();
}

}  // namespace doc_json

}  // namespace zembrio
