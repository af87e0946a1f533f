// The frame blob: the parade recorded as character cells for the self-contained page.
//
// One palette of (glyph, colour) pairs, the coverage mask of every glyph used, the backdrop
// tiles and the message band once, then per frame each grid row as a prediction (the row
// before, the row above, either shifted) plus the runs of cells that differ from it. Every
// choice of the writer is fixed, so one recording always gives the same bytes. The page's
// script is the only reader. An encoder belongs to the thread recording with it; given a
// pool, it counts each frame's row candidates on the pool's threads (pure work on the frame's
// and the previous frame's palette indices, a few frames ahead) and still makes every choice
// itself, in order, so the bytes are the same.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/font.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/util/work_pool.hpp"

namespace zembrio {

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
    // The pool that counts each frame's row candidates from now on, a few frames ahead of
    // their encoding (none: this thread counts them as it needs them); it must outlive the
    // encoder or the next set_pool.
    void set_pool(WorkPool* pool);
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
    static RowCounts count_row(std::span<const std::uint16_t> current,
                               std::span<const std::uint16_t> previous, std::uint64_t cols, std::uint64_t r);
    // A frame interned and being counted on the pool: its palette indices and the bytes of
    // its head (offsets and sky), which go before its rows.
    struct Pending {
        std::shared_ptr<const std::vector<std::uint16_t>> indices;
        std::vector<std::uint8_t> head;
    };
    // The rows of `current_` against `previous_`, which then becomes the new frame.
    void encode_rows();
    // The oldest frame being counted, once its counts are in; every one of them.
    void encode_oldest();
    void encode_pending();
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
    std::unique_ptr<OrderedJobs<std::vector<RowCounts>>> counting_;   // with a pool
    std::deque<Pending> pending_;                                     // in frame order
    std::shared_ptr<const std::vector<std::uint16_t>> last_indices_;  // the last frame pushed
    std::vector<RowCounts> counts_;  // the frame being encoded, when the pool counted it
};

}  // namespace zembrio
