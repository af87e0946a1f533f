// The frame blob: the parade recorded as character cells for the self-contained page.
//
// One palette of (glyph, colour) pairs, the coverage mask of every glyph used, the backdrop
// tiles and the message band once, then per frame each grid row as a prediction (the row
// before, the row above, either shifted) plus the runs of cells that differ from it. Every
// choice of the writer is fixed, so one recording always gives the same bytes. The page's
// script is the only reader. An encoder belongs to the thread recording with it; given a
// pool, it counts each frame's row candidates on the pool's threads (pure work on the
// frame's two grids) and still makes every choice itself, in order, so the bytes are the same.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/font.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"

namespace zembrio {

class WorkPool;

inline constexpr std::array<std::uint8_t, 4> BLOB_MAGIC = {'Q', 'R', 'L', 'F'};
inline constexpr std::uint8_t BLOB_VERSION = 2;
// Every narrowed field of the head is 16 bits wide.
inline constexpr std::uint64_t BLOB_FIELD_MAX = 65535;
inline constexpr std::size_t BLOB_PALETTE_MAX = 256;
// The recent shifts tried first, most recent first.
inline constexpr std::size_t BLOB_RECENT_SHIFTS = 4;
inline constexpr std::int32_t BLOB_SHIFT_REACH = 8;

// The encoder's refusal: "the blob is malformed: {}" around the message.
struct BlobError {
    std::string message;
    std::string to_string() const;
    bool operator==(const BlobError&) const = default;
};

// One palette entry; entry 0 is always the blank (' ', black).
struct PaletteEntry {
    char32_t glyph = U' ';
    Rgb color{};
    bool operator==(const PaletteEntry&) const = default;
};

// Row prediction modes of a row record.
enum class RowMode : std::uint8_t {
    Previous = 0,
    Above = 1,
    PreviousShifted = 2,
    AboveShifted = 3,
    Same = 4
};

namespace codec {

// `length` cells from `start` take palette index `index`.
struct Run {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t index = 0;
    bool operator==(const Run&) const = default;
};

// The runs that turn `base` into `row` (both one grid row of palette indices).
std::vector<Run> runs_against(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base);
// The same against the base moved so that cell c reads the base's cell c + shift (0 outside).
std::vector<Run> runs_against_shifted(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base,
                                      std::int32_t shift);
// How many runs runs_against_shifted would give, without building them.
std::size_t count_runs(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base,
                       std::int32_t shift);

// LEB128 of an unsigned 32-bit value (at most five bytes).
void put_varint(std::vector<std::uint8_t>& out, std::uint32_t v);
// A signed value zig-zag mapped (0, -1, 1, -2 → 0, 1, 2, 3), then as a varint.
void put_zvarint(std::vector<std::uint8_t>& out, std::int32_t v);

// A narrowed field's check: "the {} {} is over the blob's 65535 field".
std::expected<std::uint16_t, BlobError> narrow(const char* what, std::uint64_t value);

}  // namespace codec

class BlobEncoder {
  public:
    // Zero columns or rows count as 1.
    BlobEncoder(std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w, std::uint32_t cell_h,
                std::uint64_t ground_row, std::uint32_t fps);

    // The backdrop layers as the scene lists its bands, back to front; replaces earlier ones.
    void set_layers(std::span<const BackdropBand> bands);
    // The message band: the ink of `hud`, whose top row sits at grid row `row`; replaces an
    // earlier band. A grid without ink leaves no band. The row is never negative.
    void set_message(const Grid& hud, std::int64_t row);
    // One frame: the main grid, its sky row colours (or none), the parade's pixel offset and
    // one pixel offset per layer. A refusal changes nothing.
    std::expected<void, BlobError> push_frame(const Grid& grid, std::optional<std::span<const Rgb>> sky,
                                              std::int32_t parade_offset,
                                              std::span<const std::int32_t> layer_offsets);
    // The pool that counts each frame's row candidates from now on (none: this thread counts
    // them as it needs them); it must outlive the encoder's use of it.
    void set_pool(WorkPool* pool) {
        pool_ = pool;
        counts_.clear();
    }
    // The blob, with the glyph masks taken from the recording's font.
    std::expected<std::vector<std::uint8_t>, BlobError> finish(Font& font) &&;

    // The palette index of a (glyph, colour) pair; a full palette gives the nearest entry.
    std::uint16_t intern(char32_t glyph, Rgb color);

    const std::vector<PaletteEntry>& palette() const { return palette_; }
    std::uint32_t frames() const { return frames_; }

  private:
    struct Layer {
        std::uint64_t cols = 1;
        std::uint64_t rows = 1;
        std::uint64_t top = 0;
        std::uint64_t drawn = 0;
        std::uint16_t rate = 0;
        std::vector<std::uint16_t> cells;
    };
    struct Band {
        std::uint64_t row = 0;
        std::uint64_t col = 0;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::vector<std::uint16_t> cells;
    };

    // The run counts of one row against the row before and the row above, for each shift
    // of the reach (index shift + reach); `same` when it equals the row before.
    struct RowCounts {
        bool same = false;
        std::array<std::uint32_t, 2 * BLOB_SHIFT_REACH + 1> previous{};
        std::array<std::uint32_t, 2 * BLOB_SHIFT_REACH + 1> above{};
    };
    RowCounts count_row(std::uint64_t r) const;
    // Every row of the frame in order, counted ahead on the pool when there is one.
    void encode_rows();
    void encode_row(std::uint64_t r);
    void write_runs(const std::vector<codec::Run>& runs);
    void remember_shift(std::int32_t s);
    std::uint16_t nearest(char32_t glyph, Rgb color) const;

    std::uint64_t cols_;
    std::uint64_t rows_;
    std::uint32_t cell_w_;
    std::uint32_t cell_h_;
    std::uint64_t ground_row_;
    std::uint32_t fps_;
    std::vector<PaletteEntry> palette_{PaletteEntry{}};
    std::unordered_map<std::uint64_t, std::uint16_t> lookup_;  // a cache: never shapes the output
    std::vector<std::uint16_t> previous_;
    std::vector<std::uint16_t> current_;
    std::vector<std::uint8_t> bytes_;  // the frame records so far
    std::vector<Rgb> last_sky_;
    bool has_sky_ = false;
    std::vector<std::int32_t> recent_shifts_;
    std::vector<Layer> layers_;
    std::optional<Band> band_;
    std::uint32_t frames_ = 0;
    WorkPool* pool_ = nullptr;
    std::vector<RowCounts> counts_;  // this frame's, when a pool counts them
};

}  // namespace zembrio
