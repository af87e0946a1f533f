// Drawn documents: the JSON form of one drawn asset (sprite, balloon, grass tile or
// decoration), its reading and writing, the shape rules of each kind and the validation
// that turns a document into the runtime `DrawnAsset`. Pure: no file is touched here
// (the library on disk is src/store/drawn_store).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/doc_json.hpp"
#include "core/grid.hpp"
#include "core/util/format.hpp"

namespace zembrio {

enum class AssetKind : std::uint8_t { Sprite = 0, Balloon = 1, Grass = 2, Decoration = 3 };
inline constexpr AssetKind all_asset_kinds[] = {AssetKind::Sprite, AssetKind::Balloon, AssetKind::Grass,
                                                AssetKind::Decoration};

// "sprite", "balloon", "grass", "decoration": documents, messages and default names.
std::string_view asset_kind_name(AssetKind kind);
// "Sprite", "Balloon", "Grass", "Decoration": the asset worker's trace lines only.
std::string_view asset_kind_debug_name(AssetKind kind);
// Exactly the four written names, case-sensitive.
std::optional<AssetKind> parse_asset_kind(std::string_view name);

enum class SizeClass : std::uint8_t { Big = 0, Small = 1 };
// "big" or "small".
std::string_view size_class_name(SizeClass size);

// "{}" shows the written name, "{:?}" the debug name.
void format_arg(std::string& out, AssetKind kind, const FormatSpec& spec);
void format_arg(std::string& out, SizeClass size, const FormatSpec& spec);

// The geometry a kind demands of every frame.
struct FrameShape {
    enum class Type { Frame, Disc, Tile };
    Type type = Type::Frame;
    std::uint64_t cols = 0;  // Frame only
    std::uint64_t rows = 0;  // Frame only

    static constexpr FrameShape frame(std::uint64_t cols, std::uint64_t rows) {
        return {Type::Frame, cols, rows};
    }
    static constexpr FrameShape disc() { return {Type::Disc, 0, 0}; }
    static constexpr FrameShape tile() { return {Type::Tile, 0, 0}; }

    bool fits(std::uint64_t cols, std::uint64_t rows) const;
    // The text failure messages quote ("150x70", "a tile of 1..=4 rows and ...").
    std::string expectation() const;
    bool operator==(const FrameShape&) const = default;
};

// One frame as stored: the same content as a `Sprite`, cell for cell.
struct FrameDoc {
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::vector<char32_t> chars;
    std::vector<Rgb> colors;

    static FrameDoc from_sprite(const Sprite& sprite);
    // An object of the four members (all required, others skipped) or an array of
    // exactly those four values.
    static std::expected<FrameDoc, doc_json::Error> deserialize(doc_json::Reader& r);
    void write_json(doc_json::Writer& w) const;
    bool operator==(const FrameDoc&) const = default;
};

// "big", "small" or null; a name may also come as {"big": null}.
std::expected<std::optional<SizeClass>, doc_json::Error> deserialize_size(doc_json::Reader& r);
// One of the four written names; also {"grass": null}.
std::expected<AssetKind, doc_json::Error> deserialize_kind(doc_json::Reader& r);

// A validated drawn asset. Sprites and decorations always carry a size class; balloons
// and grass tiles never do.
struct DrawnAsset {
    std::vector<Sprite> frames;
    std::optional<Sprite> reaction;
    std::optional<SizeClass> size;
    AssetKind kind = AssetKind::Sprite;
    bool operator==(const DrawnAsset&) const = default;
};

// The one error of drawn documents, drafts and the drawn-asset store.
struct DrawnError {
    struct IllegalName {
        std::string name;
    };
    struct Io {
        std::string path;
        std::string error;
    };
    struct Json {
        std::string path;
        std::string error;
    };
    struct UnsupportedVersion {
        std::uint32_t found;
        std::uint32_t supported;
    };
    struct BadDimensions {
        std::string message;
    };
    struct NotFound {
        std::string name;
    };
    struct TooLarge {
        std::string path;
        std::uint64_t size;
    };
    struct WrongKind {
        AssetKind expected;
        AssetKind found;
    };
    // A kind folder the shell could not resolve; carries that failure's message.
    struct Folder {
        std::string paths_error;
    };
    using Variant = std::variant<IllegalName, Io, Json, UnsupportedVersion, BadDimensions, NotFound, TooLarge,
                                 WrongKind, Folder>;
    Variant value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    std::string message() const;
};

inline void format_arg(std::string& out, const DrawnError& e, const FormatSpec& spec) {
    format_arg(out, e.message(), spec);
}

namespace drawn {

// Documents above this many bytes are never read.
inline constexpr std::uint64_t max_document_bytes = 4194304;
inline constexpr std::size_t max_name_length = 24;
inline constexpr std::uint32_t format_version = 1;

// The name rule of drawn assets and tracks: 1 to 24 bytes, each a-z, 0-9, '-' or '_',
// and none of the names Windows keeps for devices (`path_rules::is_reserved_device_name`:
// con, nul, com0-9, lpt0-9, ...), whose files would open the device (a printer, a serial
// port) instead.
bool is_legal_name(std::string_view name);
std::expected<void, DrawnError> validate_name(std::string_view name);

// The shape of the kind; sprites and decorations need a size class ("a sprite document
// needs a size (big or small)").
std::expected<FrameShape, DrawnError> shape_for(AssetKind kind, std::optional<SizeClass> size);

// The shape test alone ("{label} is {c}x{r}, but this kind needs {expectation}").
std::expected<void, DrawnError> check_shape(FrameShape shape, std::uint64_t cols, std::uint64_t rows,
                                            std::string_view label);
// Shape, a product that fits in 64 bits, and cell counts that match; then the sprite.
std::expected<Sprite, DrawnError> check_frame(const FrameDoc& frame, FrameShape shape,
                                              std::string_view label);

// One document of a kind folder as listed: its name and size class.
struct DocEntry {
    std::string name;
    std::optional<SizeClass> size;
    bool operator==(const DocEntry&) const = default;
};

// The sprite the editor stores for a canvas: the top 70 (big) or 35 rows of a sprite or
// decoration canvas, the canvas itself for balloons and grass tiles.
Sprite runtime_frame(const Sprite& canvas, AssetKind kind, std::optional<SizeClass> size);

}  // namespace drawn

// The first n rows of a sprite (n capped at its rows); a blank sprite of cols × n when
// that is empty or the sprite holds too few cells.
Sprite crop_rows(const Sprite& sprite, std::uint64_t n);

struct DrawnDoc {
    std::uint32_t version = drawn::format_version;
    AssetKind kind = AssetKind::Sprite;
    std::optional<SizeClass> size;
    std::vector<FrameDoc> frames;
    std::optional<FrameDoc> reaction;

    // A whole document: an object (every member optional, unknown ones skipped) or an
    // array of the five values in order; nothing but whitespace after it.
    static std::expected<DrawnDoc, doc_json::Error> deserialize(std::string_view bytes);
    std::expected<DrawnAsset, DrawnError> validate() const;
    static DrawnDoc from_asset(const DrawnAsset& asset);
    // The pretty document; "reaction" only when there is one.
    std::string to_json() const;
    bool operator==(const DrawnDoc&) const = default;
};

// The shared field writers of the pretty documents that carry drawn art.
namespace doc_json {
void kind_field(Writer& w, AssetKind kind);
void size_field(Writer& w, std::optional<SizeClass> size);
void frames_field(Writer& w, std::span<const FrameDoc> frames);
// "chars" (one-character strings) and "colors" ([r, g, b] arrays), in either layout: a
// frame's cells here, a sprite's in the sprite cache.
void cells_fields(Writer& w, std::span<const char32_t> chars, std::span<const Rgb> colors);
}  // namespace doc_json

}  // namespace zembrio
