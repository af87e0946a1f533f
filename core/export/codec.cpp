/*
 * Encodes a recording of character grids into one blob. Every glyph and colour pair is interned as
 * a palette index, and each row is stored as the runs that differ from the same row of the frame
 * before or from the row above, possibly shifted sideways. Layers, message and frames share one
 * palette, and push_frame appends to the frame bytes that finish puts behind the header and
 * tables. With a pool, only the counting of runs moves to jobs; interning and writing stay with
 * the caller in frame order, so the choices come out the same.
 */
#include "core/export/codec.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/work_pool.hpp"

namespace zembrio {

std::string BlobError::to_string() const { return format("the blob is malformed: {}", message); }

namespace codec {

namespace {

// The base value of column c: the base's cell c + shift, 0 outside the row.
std::uint16_t base_at(std::span<const std::uint16_t> base, std::size_t c, std::int32_t shift) {
    // A positive shift reads from further right in the base, so it describes content that moved
    // left. Computed in signed 64 bits, because c + shift can fall below 0.
    const std::int64_t k = static_cast<std::int64_t>(c) + shift;
    if (k < 0 || k >= static_cast<std::int64_t>(base.size())) return 0;
    return base[static_cast<std::size_t>(k)];
}

// Walks the runs of the row against the shifted base, handing each to `emit`.
template <typename Emit>
void walk_runs(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base, std::int32_t shift,
               Emit&& emit) {
    const std::size_t n = row.size();
    std::size_t c = 0;
    while (c < n) {
        // Cells equal to their base are left out of the runs, so a reader has to copy them from
        // the same shifted base.
        if (row[c] == base_at(base, c, shift)) {
            ++c;
            continue;
        }
        // A run takes every following cell of the same index, matching its base or not.
        std::size_t end = c + 1;
        while (end < n && row[end] == row[c]) ++end;
        // For the row 5 5 5 7 over the base 5 0 5 7 this emits one run, cells 1 to 2 with index 5.
        // Cell 2 matches its base but is taken along, which saves a second run.
        emit(c, end);
        c = end;
    }
}

}  // namespace

std::vector<Run> runs_against(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base) {
    return runs_against_shifted(row, base, 0);
}

std::vector<Run> runs_against_shifted(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base,
                                      std::int32_t shift) {
    std::vector<Run> runs;
    walk_runs(row, base, shift, [&](std::size_t start, std::size_t end) {
        runs.push_back(
            Run{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), row[start]});
    });
    return runs;
}

// Uses the same walk as runs_against_shifted without building the list, so the count that picks a
// mode equals the number of runs later written for it.
std::size_t count_runs(std::span<const std::uint16_t> row, std::span<const std::uint16_t> base,
                       std::int32_t shift) {
    std::size_t count = 0;
    walk_runs(row, base, shift, [&](std::size_t, std::size_t) { ++count; });
    return count;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        // Low seven bits go first, and the top bit says that more bytes follow: 300 becomes 0xAC
        // 0x02. The cast drops the higher bits, which the next rounds write.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_zvarint(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. The left shift is done unsigned, where it cannot overflow.
    put_varint(out, (u << 1) ^ static_cast<std::uint32_t>(v >> 31));
}

std::expected<std::uint16_t, BlobError> narrow(const char* what, std::uint64_t value) {
    // Values too large for a field are refused with an error that names the field, as a plain cast
    // would cut them silently.
    if (value > BLOB_FIELD_MAX) {
        return std::unexpected(
            BlobError{format("the {} {} is over the blob's {} field", what, value, BLOB_FIELD_MAX)});
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace codec

namespace {

std::uint64_t pair_key(char32_t glyph, Rgb c) {
    // The colour fills the low 24 bits and the glyph lies above them, so different pairs never
    // share a key.
    return (static_cast<std::uint64_t>(glyph) << 24) | (std::uint64_t{c.r} << 16) |
           (std::uint64_t{c.g} << 8) | c.b;
}

std::uint32_t distance2(Rgb a, Rgb b) {
    const int dr = int{a.r} - int{b.r};
    const int dg = int{a.g} - int{b.g};
    const int db = int{a.b} - int{b.b};
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    // Low byte first: 0x1234 is written as 0x34 0x12.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The layer's scroll rate in thousandths, at most 1000; anything not positive and finite is 0.
std::uint16_t rate_thousandths(float rate) {
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    const double scaled = std::round(static_cast<double>(rate) * 1000.0);
    return static_cast<std::uint16_t>(std::min(scaled, 1000.0));
}

}  // namespace

// A size of 0 is raised to 1, so there is at least one cell. previous_ starts with all indices 0,
// which makes the first frame a difference against an empty grid. Both buffers are sized from
// cols_ and rows_, which therefore have to be declared before them.
BlobEncoder::BlobEncoder(std::uint64_t cols, std::uint64_t rows, std::uint32_t cell_w, std::uint32_t cell_h,
                         std::uint64_t ground_row, std::uint32_t fps)
    : cols_(std::max<std::uint64_t>(cols, 1)),
      rows_(std::max<std::uint64_t>(rows, 1)),
      cell_w_(cell_w),
      cell_h_(cell_h),
      ground_row_(ground_row),
      fps_(fps),
      previous_(cols_ * rows_, 0),
      current_(cols_ * rows_, 0) {}

std::uint16_t BlobEncoder::nearest(char32_t glyph, Rgb color) const {
    std::optional<std::size_t> best;
    std::uint32_t best_d = 0;
    auto consider = [&](bool (*eligible)(const PaletteEntry&, char32_t)) {
        // Index 0 marks an empty cell in all index arrays, so it is not offered as a match. On
        // equal distance the lower index stays.
        for (std::size_t i = 1; i < palette_.size(); ++i) {
            if (!eligible(palette_[i], glyph)) continue;
            const std::uint32_t d = distance2(palette_[i].color, color);
            if (!best || d < best_d) {
                best = i;
                best_d = d;
            }
        }
    };
    consider([](const PaletteEntry& e, char32_t g) { return e.glyph == g && e.glyph != U' '; });
    if (!best) consider([](const PaletteEntry& e, char32_t) { return e.glyph != U' '; });
    return best ? static_cast<std::uint16_t>(*best) : 0;
}

// Hands out palette indices in order of first use. Pairs that come after the palette is full are
// approximated, so whatever is interned early, such as layers or a message set before the first
// frame, keeps its exact colours.
std::uint16_t BlobEncoder::intern(char32_t glyph, Rgb color) {
    const std::uint64_t key = pair_key(glyph, color);
    if (const auto it = lookup_.find(key); it != lookup_.end()) return it->second;
    std::uint16_t index = 0;
    if (palette_.size() < BLOB_PALETTE_MAX) {
        index = static_cast<std::uint16_t>(palette_.size());
        palette_.push_back(PaletteEntry{glyph, color});
    } else {
        // A full palette no longer changes, so the nearest entry can be cached too.
        index = nearest(glyph, color);
    }
    lookup_.emplace(key, index);
    return index;
}

void BlobEncoder::set_layers(std::span<const BackdropBand> bands) {
    // Replaces the layers but leaves the palette entries of earlier ones in place. push_frame
    // expects one offset per layer, so the number of bands must not change between frames.
    layers_.clear();
    for (const BackdropBand& band : bands) {
        Layer layer;
        if (band.layer != nullptr) {
            const Sprite& tile = band.layer->tile;
            layer.cols = std::max<std::uint64_t>(tile.cols, 1);
            layer.rows = std::max<std::uint64_t>(tile.rows, 1);
            layer.cells.assign(layer.cols * layer.rows, 0);
            for (const SpriteCell& cell : tile.cells()) {
                layer.cells[cell.col + layer.cols * cell.row] = intern(cell.ch, cell.color);
            }
        } else {
            // A band without a layer still gets an entry with one empty cell, which keeps layers
            // and offsets in step.
            layer.cells.assign(1, 0);
        }
        layer.rate = rate_thousandths(band.rate);
        layer.top = band.top;
        layer.drawn = band.height;
        layers_.push_back(std::move(layer));
    }
}

void BlobEncoder::set_message(const Grid& hud, std::int64_t row) {
    // The row is converted to unsigned below, so a negative one would become a huge number.
    assert(row >= 0);
    band_.reset();
    // The band is cut down to the box around the visible cells. With text in rows 1 to 2 and
    // columns 4 to 9 and row = 30, it is 6 wide and 2 high at row 31, column 4.
    std::uint64_t min_r = UINT64_MAX, max_r = 0, min_c = UINT64_MAX, max_c = 0;
    for (std::uint64_t r = 0; r < hud.rows; ++r) {
        for (std::uint64_t c = 0; c < hud.cols; ++c) {
            if (hud.chars[r * hud.cols + c] == U' ') continue;
            min_r = std::min(min_r, r);
            max_r = std::max(max_r, r);
            min_c = std::min(min_c, c);
            max_c = std::max(max_c, c);
        }
    }
    // Still at its starting value, so the grid holds no visible cell; band_ stays empty and finish
    // writes no message.
    if (min_r == UINT64_MAX) return;
    Band band;
    band.width = max_c - min_c + 1;
    band.height = max_r - min_r + 1;
    band.row = static_cast<std::uint64_t>(row) + min_r;
    band.col = min_c;
    band.cells.assign(band.width * band.height, 0);
    for (std::uint64_t r = min_r; r <= max_r; ++r) {
        for (std::uint64_t c = min_c; c <= max_c; ++c) {
            const std::uint64_t k = r * hud.cols + c;
            if (hud.chars[k] == U' ') continue;
            band.cells[(r - min_r) * band.width + (c - min_c)] = intern(hud.chars[k], hud.colors[k]);
        }
    }
    band_ = std::move(band);
}

void BlobEncoder::write_runs(const std::vector<codec::Run>& runs) {
    codec::put_varint(bytes_, static_cast<std::uint32_t>(runs.size()));
    std::uint32_t pos = 0;
    for (const codec::Run& run : runs) {
        // The start is stored as the gap since the end of the run before: runs at 3 with length 2
        // and at 9 give the gaps 3 and 4. This needs runs in rising order without overlap, as
        // walk_runs emits them.
        codec::put_varint(bytes_, run.start - pos);
        codec::put_varint(bytes_, run.length);
        // An index takes one byte here and in the band and layer cells, so BLOB_PALETTE_MAX must
        // not exceed 256.
        bytes_.push_back(static_cast<std::uint8_t>(run.index));
        pos = run.start + run.length;
    }
}

void BlobEncoder::remember_shift(std::int32_t s) {
    // The list holds each shift once with the latest in front; encode_row tries them in this
    // order.
    std::erase(recent_shifts_, s);
    recent_shifts_.insert(recent_shifts_.begin(), s);
    if (recent_shifts_.size() > BLOB_RECENT_SHIFTS) recent_shifts_.resize(BLOB_RECENT_SHIFTS);
}

BlobEncoder::RowCounts BlobEncoder::count_row(std::span<const std::uint16_t> current,
                                              std::span<const std::uint16_t> previous, std::uint64_t cols,
                                              std::uint64_t r) {
    const auto row = current.subspan(r * cols, cols);
    const auto prev = previous.subspan(r * cols, cols);
    RowCounts counts;
    // Shifts run from -BLOB_SHIFT_REACH upwards, so adding the reach turns them into indices from
    // 0.
    const auto at = [](std::int32_t s) { return static_cast<std::size_t>(s + BLOB_SHIFT_REACH); };
    counts.previous[at(0)] = static_cast<std::uint32_t>(codec::count_runs(row, prev, 0));
    counts.same = counts.previous[at(0)] == 0;
    // An unchanged row needs no other counts, because encode_row returns before it would read
    // them.
    if (counts.same) return counts;
    std::span<const std::uint16_t> above;
    if (r > 0) above = current.subspan((r - 1) * cols, cols);
    for (std::int32_t s = -BLOB_SHIFT_REACH; s <= BLOB_SHIFT_REACH; ++s) {
        if (s != 0) counts.previous[at(s)] = static_cast<std::uint32_t>(codec::count_runs(row, prev, s));
        // Row 0 has no row above, so those counts are not filled; encode_row does not ask for them
        // there either. Shift 0 is counted here as well, for the unshifted Above mode.
        if (r > 0) counts.above[at(s)] = static_cast<std::uint32_t>(codec::count_runs(row, above, s));
    }
    return counts;
}

void BlobEncoder::set_pool(WorkPool* pool) {
    // Waiting frames need their results from the present queue, so they are encoded before it is
    // dropped. A null pool then leaves the encoder counting in encode_row.
    encode_pending();
    counting_.reset();
    if (pool == nullptr) return;
    // A few frames counted ahead: as many as the pool runs at once, and two waiting.
    counting_ = std::make_unique<OrderedJobs<std::vector<RowCounts>>>(*pool, pool->size() + 2);
    // The first job compares with the last encoded frame, the same base that encode_row will find
    // in previous_.
    last_indices_ = std::make_shared<const std::vector<std::uint16_t>>(previous_);
}

void BlobEncoder::encode_rows() {
    for (std::uint64_t r = 0; r < rows_; ++r) encode_row(r);
    // The finished frame becomes the base of the next one. current_ now holds old indices, which
    // are overwritten before the next frame is encoded.
    std::swap(previous_, current_);
}

void BlobEncoder::encode_oldest() {
    // push_frame adds one job and one pending frame together, so the counts taken here belong to
    // the front of pending_. The list must not be empty.
    counts_ = counting_->take();
    Pending frame = std::move(pending_.front());
    pending_.pop_front();
    current_.assign(frame.indices->begin(), frame.indices->end());
    // The head goes in ahead of the rows, the same order push_frame produces when it writes
    // directly to bytes_.
    bytes_.insert(bytes_.end(), frame.head.begin(), frame.head.end());
    encode_rows();
    // Empty counts tell encode_row to count for itself, so results of this frame must not be left
    // for a later one.
    counts_.clear();
}

void BlobEncoder::encode_pending() {
    while (!pending_.empty()) encode_oldest();
}

void BlobEncoder::encode_row(std::uint64_t r) {
    const std::span<const std::uint16_t> row(current_.data() + r * cols_, cols_);
    const std::span<const std::uint16_t> prev(previous_.data() + r * cols_, cols_);
    std::span<const std::uint16_t> above;
    if (r > 0) above = std::span<const std::uint16_t>(current_.data() + (r - 1) * cols_, cols_);
    // Run counts against the row before or the row above shifted by s: counted ahead by the
    // pool, or here as they are needed.
    const RowCounts* known = counts_.empty() ? nullptr : &counts_[r];
    // Both ways give the same number, so the chosen mode does not depend on the pool.
    auto runs = [&](bool from_above, std::int32_t s) -> std::size_t {
        assert(s >= -BLOB_SHIFT_REACH && s <= BLOB_SHIFT_REACH);
        if (known)
            return (from_above ? known->above
                               : known->previous)[static_cast<std::size_t>(s + BLOB_SHIFT_REACH)];
        return codec::count_runs(row, from_above ? above : prev, s);
    };

    const std::size_t n0 = runs(false, 0);
    if (n0 == 0) {
        bytes_.push_back(static_cast<std::uint8_t>(RowMode::Same));
        return;
    }

    struct Choice {
        RowMode mode;
        std::int32_t shift;
        std::size_t runs;
    };
    // Modes are compared by their number of runs, not by bytes. The unshifted modes are tried
    // first and win ties, since a shifted mode also has to store its shift.
    Choice best{RowMode::Previous, 0, n0};
    if (r > 0) {
        const std::size_t n1 = runs(true, 0);
        if (n1 < n0) best = Choice{RowMode::Above, 0, n1};
    }

    // Recent shifts are chosen ones, so every candidate lies within the reach.
    std::vector<std::int32_t> candidates(recent_shifts_);
    for (std::int32_t s = -BLOB_SHIFT_REACH; s <= BLOB_SHIFT_REACH; ++s) {
        // The remaining shifts follow the recent ones. As only a strictly smaller count replaces
        // the best, a recent shift wins a tie.
        if (std::find(candidates.begin(), candidates.end(), s) == candidates.end()) candidates.push_back(s);
    }
    std::optional<Choice> shifted;
    for (const std::int32_t s : candidates) {
        Choice c{RowMode::PreviousShifted, s, runs(false, s)};
        if (r > 0) {
            const std::size_t n3 = runs(true, s);
            if (n3 < c.runs) c = Choice{RowMode::AboveShifted, s, n3};
        }
        if (!shifted || c.runs < shifted->runs) shifted = c;
        // No later shift can have fewer than zero runs.
        if (shifted->runs == 0) break;
    }
    // For row 0 with 1 2 3 0 0 over the previous 0 1 2 3 0, the unshifted count is 4 and shift 1
    // gives 0, so three bytes are written: the mode, the shift and a run count of 0. Shift 0 only
    // ties with the modes above and is not chosen here.
    if (shifted && shifted->runs < best.runs) best = *shifted;

    bytes_.push_back(static_cast<std::uint8_t>(best.mode));
    const bool from_above = best.mode == RowMode::Above || best.mode == RowMode::AboveShifted;
    if (best.mode == RowMode::PreviousShifted || best.mode == RowMode::AboveShifted) {
        codec::put_zvarint(bytes_, best.shift);
        // Only shifts that were written are remembered, so the list follows the movement in the
        // picture.
        remember_shift(best.shift);
    }
    // The list is built once, for the winner, with the same base and shift that were counted.
    write_runs(codec::runs_against_shifted(row, from_above ? above : prev, best.shift));
}

std::expected<void, BlobError> BlobEncoder::push_frame(const Grid& grid,
                                                       std::optional<std::span<const Rgb>> sky,
                                                       std::int32_t parade_offset,
                                                       std::span<const std::int32_t> layer_offsets) {
    // All checks come before the first change, so a refused frame leaves palette, sky and bytes as
    // they were.
    if (grid.cols != cols_ || grid.rows != rows_) {
        return std::unexpected(
            BlobError{format("the frame is {}x{}, the blob is {}x{}", grid.cols, grid.rows, cols_, rows_)});
    }
    if (sky && sky->size() != rows_) {
        return std::unexpected(
            BlobError{format("the sky ramp has {} colours, the blob has {} rows", sky->size(), rows_)});
    }
    // Frames may start without a sky and gain one later, but from then on each frame has to bring
    // it.
    if (!sky && has_sky_) return std::unexpected(BlobError{"the sky cannot be switched off mid-recording"});
    assert(layer_offsets.size() == layers_.size());

    // Counted ahead, a frame is interned into its own indices and its head kept for later.
    std::shared_ptr<std::vector<std::uint16_t>> indices;
    std::vector<std::uint8_t> head;
    if (counting_) {
        indices = std::make_shared<std::vector<std::uint16_t>>(current_.size(), std::uint16_t{0});
    } else {
        std::fill(current_.begin(), current_.end(), std::uint16_t{0});
    }
    std::vector<std::uint16_t>& cells = indices ? *indices : current_;
    std::vector<std::uint8_t>& out = indices ? head : bytes_;
    // Interning changes the palette and its lookup, so it is done here and not in the jobs. Spaces
    // keep index 0 whatever their colour.
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (grid.chars[k] != U' ') cells[k] = intern(grid.chars[k], grid.colors[k]);
    }

    codec::put_zvarint(out, parade_offset);
    // Without a sky the flag is 1, as has_sky_ with no ramp was refused above. A flag of 0
    // therefore means that sky holds a value, which the assignment below relies on.
    const bool same_sky =
        sky ? (has_sky_ && std::equal(sky->begin(), sky->end(), last_sky_.begin(), last_sky_.end()))
            : !has_sky_;
    out.push_back(same_sky ? 1 : 0);
    if (!same_sky) {
        last_sky_.assign(sky->begin(), sky->end());
        has_sky_ = true;
        for (const Rgb& c : last_sky_) {
            out.push_back(c.r);
            out.push_back(c.g);
            out.push_back(c.b);
        }
    }
    for (const std::int32_t offset : layer_offsets) codec::put_zvarint(out, offset);
    ++frames_;
    if (!counting_) {
        encode_rows();
        return {};
    }

    // Encoding the oldest frame makes room for the new job and limits how many frames are held at
    // once.
    if (counting_->full()) encode_oldest();
    // The job owns shares of both index arrays and copies of the sizes, so it reads no member that
    // the encoder may change meanwhile. It has to be created before last_indices_ moves on to this
    // frame.
    counting_->push([current = indices, previous = last_indices_, cols = cols_, rows = rows_] {
        std::vector<RowCounts> counts(rows);
        for (std::uint64_t r = 0; r < rows; ++r) counts[r] = count_row(*current, *previous, cols, r);
        return counts;
    });
    pending_.push_back(Pending{indices, std::move(head)});
    last_indices_ = std::move(indices);
    return {};
}

std::expected<std::vector<std::uint8_t>, BlobError> BlobEncoder::finish(Font& font) && {
    // Frames still waiting for their counts would otherwise be missing from bytes_.
    encode_pending();
    // Grid size and frame count are cast without narrow in the head below, so their limits are
    // checked here.
    if (cols_ > BLOB_FIELD_MAX || rows_ > BLOB_FIELD_MAX) {
        return std::unexpected(BlobError{
            format("the grid is {}x{}, over the blob's {} per side", cols_, rows_, BLOB_FIELD_MAX)});
    }
    if (frames_ > BLOB_FIELD_MAX) {
        return std::unexpected(
            BlobError{format("{} frames is over the blob's {} frame field", frames_, BLOB_FIELD_MAX)});
    }
    std::vector<const GlyphBitmap*> masks;
    // All glyphs are checked for ASCII before the font is asked for a single mask.
    for (const PaletteEntry& e : palette_) {
        if (e.glyph == U' ') continue;
        if (e.glyph > 127) {
            return std::unexpected(BlobError{format(
                "the glyph {:?} is not ASCII and does not fit in the blob's one-byte glyph field", e.glyph)});
        }
    }
    for (const PaletteEntry& e : palette_) {
        if (e.glyph == U' ') continue;
        const GlyphBitmap* mask = font.art_glyph_view(e.glyph);
        if (mask == nullptr) return std::unexpected(BlobError{format("the glyph {:?} has no mask", e.glyph)});
        masks.push_back(mask);
    }

    // Every narrowed field is checked before anything is written.
    std::vector<std::uint8_t> out;
    std::vector<std::uint16_t> head;
    std::expected<void, BlobError> bad;
    auto field = [&](const char* what, std::uint64_t value) {
        auto v = codec::narrow(what, value);
        if (!v) {
            // bad starts out as success, and only the first failure replaces it, so the error
            // names the first field that is too large.
            if (bad) bad = std::unexpected(v.error());
            return std::uint16_t{0};
        }
        return *v;
    };
    // The order of this list is the order of the fields in the blob.
    head = {static_cast<std::uint16_t>(cols_),
            static_cast<std::uint16_t>(rows_),
            field("cell width", cell_w_),
            field("cell height", cell_h_),
            field("ground row", ground_row_),
            field("fps", fps_),
            static_cast<std::uint16_t>(palette_.size()),
            static_cast<std::uint16_t>(frames_),
            static_cast<std::uint16_t>(masks.size()),
            field("layer count", layers_.size())};
    std::vector<std::uint16_t> band_fields;
    if (band_) {
        band_fields = {field("band row", band_->row), field("band column", band_->col),
                       field("band width", band_->width), field("band height", band_->height)};
    }
    std::vector<std::array<std::uint16_t, 5>> layer_fields;
    for (const Layer& l : layers_) {
        layer_fields.push_back({field("layer columns", l.cols), field("layer rows", l.rows),
                                field("layer top row", l.top), field("layer drawn rows", l.drawn), l.rate});
    }
    std::vector<std::array<std::uint16_t, 2>> mask_fields;
    for (const GlyphBitmap* m : masks)
        mask_fields.push_back({field("glyph width", m->width), field("glyph height", m->height)});
    if (!bad) return std::unexpected(bad.error());

    // The tables come before the frame bytes, as the rows refer to palette indices. The reserve
    // only spares reallocations; larger tables still fit.
    out.reserve(bytes_.size() + 4096);
    out.insert(out.end(), BLOB_MAGIC.begin(), BLOB_MAGIC.end());
    out.push_back(BLOB_VERSION);
    out.push_back(has_sky_ ? 1 : 0);
    for (const std::uint16_t v : head) put_u16(out, v);
    out.push_back(band_ ? 1 : 0);
    if (band_) {
        for (const std::uint16_t v : band_fields) put_u16(out, v);
        for (const std::uint16_t c : band_->cells) out.push_back(static_cast<std::uint8_t>(c));
    }
    for (const PaletteEntry& e : palette_) {
        out.push_back(static_cast<std::uint8_t>(e.glyph));
        out.push_back(e.color.r);
        out.push_back(e.color.g);
        out.push_back(e.color.b);
    }
    // m counts the palette entries that are not spaces, under the same test that filled masks, so
    // both lists stay aligned. A glyph used in two colours has two entries and its mask is written
    // twice.
    std::size_t m = 0;
    for (const PaletteEntry& e : palette_) {
        if (e.glyph == U' ') continue;
        out.push_back(static_cast<std::uint8_t>(e.glyph));
        put_u16(out, mask_fields[m][0]);
        put_u16(out, mask_fields[m][1]);
        out.insert(out.end(), masks[m]->coverage.begin(), masks[m]->coverage.end());
        ++m;
    }
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        for (const std::uint16_t v : layer_fields[i]) put_u16(out, v);
        for (const std::uint16_t c : layers_[i].cells) out.push_back(static_cast<std::uint8_t>(c));
    }
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
}

}  // namespace zembrio
