#include "core/export/gif.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <tuple>
#include <utility>

#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/work_pool.hpp"

namespace zembrio {

std::string GifError::to_string() const {
    return std::visit(Overloaded{
                          [](const NoFrames&) { return std::string("there are no frames to encode"); },
                          [](const ByteLength& e) {
                              return format("the frame {} is {}x{} but carries {} bytes", e.frame, e.width,
                                            e.height, e.bytes);
                          },
                          [](const NoPixels& e) {
                              return format("the frame {} has no pixels: {}x{}", e.frame, e.width, e.height);
                          },
                          [](const TooLarge& e) {
                              return format("the picture is too large for a GIF: {}x{}", e.width, e.height);
                          },
                          [](const SizeDiffers& e) {
                              return format(
                                  "the frames differ in size: frame {} is {}x{}, the first is {}x{}", e.frame,
                                  e.width, e.height, e.first_width, e.first_height);
                          },
                      },
                      value);
}

namespace gif {

namespace {

constexpr std::uint32_t CLEAR_CODE = 256;
constexpr std::uint32_t END_CODE = 257;
constexpr std::uint32_t FIRST_FREE = 258;
constexpr std::uint32_t MAX_CODES = 4096;
constexpr std::size_t DICT_SLOTS = 8192;
constexpr std::uint32_t HASH_MULTIPLIER = 0x1E3779B1;
// Errors of a squared size up to this are not spread.
constexpr std::int32_t DIFFUSION_FLOOR = 36;

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

Rgb key_rgb(std::uint32_t k) {
    return Rgb{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
               static_cast<std::uint8_t>(k)};
}

struct Entry {
    std::uint64_t count = 0;
    std::array<std::uint8_t, 3> c{};
};

struct Box {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t population = 0;
    std::array<std::uint8_t, 3> min{};
    std::array<std::uint8_t, 3> max{};
};

Box make_box(const std::vector<Entry>& entries, std::size_t start, std::size_t end) {
    Box b{start, end, 0, {255, 255, 255}, {0, 0, 0}};
    for (std::size_t i = start; i < end; ++i) {
        b.population += entries[i].count;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            b.min[ch] = std::min(b.min[ch], entries[i].c[ch]);
            b.max[ch] = std::max(b.max[ch], entries[i].c[ch]);
        }
    }
    return b;
}

// Blue when its range is the widest, else green over red; red wins ties with green.
std::size_t split_channel(const Box& b) {
    const int r = b.max[0] - b.min[0];
    const int g = b.max[1] - b.min[1];
    const int bl = b.max[2] - b.min[2];
    if (std::max(r, g) < bl) return 2;
    if (r < g) return 1;
    return 0;
}

std::vector<Rgb> median_cut(std::vector<Entry> entries, std::size_t budget) {
    if (entries.empty()) return {Rgb{0, 0, 0}};
    std::vector<Box> boxes{make_box(entries, 0, entries.size())};
    while (budget >= 2 && boxes.size() < budget) {
        std::optional<std::size_t> best;
        std::uint64_t best_score = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (b.end - b.start < 2) continue;
            const std::size_t ch = split_channel(b);
            const std::uint64_t score = std::uint64_t(b.max[ch] - b.min[ch]) * b.population;
            if (!best || score > best_score) {
                best = i;
                best_score = score;
            }
        }
        if (!best) break;
        const Box box = boxes[*best];
        const std::size_t ch = split_channel(box);
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(box.start),
                         entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                         [ch](const Entry& a, const Entry& b) {
                             return std::tuple(a.c[ch], a.c[0], a.c[1], a.c[2]) <
                                    std::tuple(b.c[ch], b.c[0], b.c[1], b.c[2]);
                         });
        std::uint64_t sum = 0;
        std::size_t k = box.start;
        while (k < box.end) {
            sum += entries[k].count;
            ++k;
            if (2 * sum >= box.population) break;
        }
        const std::size_t cut = std::min(std::max(k, box.start + 1), box.end - 1);
        boxes[*best] = make_box(entries, box.start, cut);
        boxes.push_back(make_box(entries, cut, box.end));
    }
    std::vector<Rgb> colors;
    for (const Box& b : boxes) {
        std::array<std::uint64_t, 3> sums{};
        for (std::size_t i = b.start; i < b.end; ++i) {
            for (std::size_t ch = 0; ch < 3; ++ch) sums[ch] += entries[i].count * entries[i].c[ch];
        }
        const std::uint64_t p = b.population;
        colors.push_back(Rgb{static_cast<std::uint8_t>((sums[0] + p / 2) / p),
                             static_cast<std::uint8_t>((sums[1] + p / 2) / p),
                             static_cast<std::uint8_t>((sums[2] + p / 2) / p)});
    }
    return colors;
}

void put_sub_blocks(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 255);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    out.push_back(0);
}

}  // namespace

std::uint16_t frame_delay(std::uint32_t fps) {
    const std::uint32_t d = 100 / std::max<std::uint32_t>(fps, 1);
    return static_cast<std::uint16_t>(d == 0 ? 1 : d);
}

FrameColors FrameColors::of(const Pixmap& f) {
    FrameColors out;
    out.width = f.width;
    out.height = f.height;
    out.bytes = f.data.size();
    if (f.width == 0 || f.height == 0 || f.data.size() != std::size_t{f.width} * f.height * 4) return out;
    const std::uint32_t n = std::min<std::uint32_t>(f.height, MAX_RESERVED);
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t row = std::uint64_t{j} * f.height / n;
        const std::uint8_t* p = f.data.data() + row * f.width * 4;
        if (p[3] == 0) continue;
        const Rgb c{p[0], p[1], p[2]};
        if (std::find(out.column0.begin(), out.column0.end(), c) == out.column0.end())
            out.column0.push_back(c);
    }
    // Runs of one colour are counted at once: parade frames are mostly long runs.
    const std::uint8_t* p = f.data.data();
    const std::uint8_t* end = p + f.data.size();
    while (p < end) {
        if (p[3] == 0) {
            p += 4;
            continue;
        }
        const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        std::uint64_t run = 1;
        p += 4;
        while (p < end && p[3] != 0 &&
               ((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]) == key) {
            ++run;
            p += 4;
        }
        out.counts[key] += run;
    }
    return out;
}

void PackedFrame::pack(const Pixmap& f) {
    width = f.width;
    height = f.height;
    runs.clear();
    const std::size_t pixels = f.data.size() / 4;
    const std::uint8_t* p = f.data.data();
    std::size_t i = 0;
    while (i < pixels) {
        std::uint32_t value;
        std::memcpy(&value, p + i * 4, 4);
        std::size_t j = i + 1;
        std::uint32_t next;
        while (j < pixels && j - i < UINT32_MAX && (std::memcpy(&next, p + j * 4, 4), next == value)) ++j;
        runs.push_back(static_cast<std::uint32_t>(j - i));
        runs.push_back(value);
        i = j;
    }
}

PackedFrame PackedFrame::fitted() const {
    // A range construction allocates exactly the runs' size.
    return PackedFrame{width, height, std::vector<std::uint32_t>(runs.begin(), runs.end())};
}

void PackedFrame::unpack(Pixmap& out) const {
    out.width = width;
    out.height = height;
    std::size_t pixels = 0;
    for (std::size_t k = 0; k < runs.size(); k += 2) pixels += runs[k];
    out.data.resize(pixels * 4);
    std::uint8_t* q = out.data.data();
    for (std::size_t k = 0; k < runs.size(); k += 2) {
        for (std::uint32_t n = 0; n < runs[k]; ++n, q += 4) std::memcpy(q, &runs[k + 1], 4);
    }
}

std::expected<void, GifError> PaletteBuilder::add(const FrameColors& f) {
    const std::size_t index = frames_;
    if (index == 0) {
        width_ = f.width;
        height_ = f.height;
    }
    if (f.bytes != std::size_t{f.width} * f.height * 4) {
        return std::unexpected(GifError{GifError::ByteLength{index, f.width, f.height, f.bytes}});
    }
    if (f.width == 0 || f.height == 0)
        return std::unexpected(GifError{GifError::NoPixels{index, f.width, f.height}});
    if (f.width > MAX_SIDE || f.height > MAX_SIDE)
        return std::unexpected(GifError{GifError::TooLarge{f.width, f.height}});
    if (f.width != width_ || f.height != height_) {
        return std::unexpected(GifError{GifError::SizeDiffers{index, f.width, f.height, width_, height_}});
    }
    if (index == 0) reserved_ = f.column0;
    if (histogram_.empty()) {
        histogram_ = f.counts;
    } else {
        for (const auto& [key, count] : f.counts) histogram_[key] += count;
    }
    ++frames_;
    return {};
}

std::expected<Palette, GifError> PaletteBuilder::finish() const {
    if (frames_ == 0) return std::unexpected(GifError{GifError::NoFrames{}});
    std::vector<std::uint32_t> keys;
    keys.reserve(histogram_.size());
    for (const auto& [key, count] : histogram_) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (const std::uint32_t k : keys) {
        const Rgb c = key_rgb(k);
        entries.push_back(Entry{histogram_.at(k), {c.r, c.g, c.b}});
    }
    const std::size_t budget = reserved_.size() >= 255 ? 0 : 255 - reserved_.size();

    Palette palette;
    palette.width = width_;
    palette.height = height_;
    palette.colors.push_back(Rgb{0, 0, 0});
    palette.colors.insert(palette.colors.end(), reserved_.begin(), reserved_.end());
    const std::vector<Rgb> boxes = median_cut(std::move(entries), budget);
    palette.colors.insert(palette.colors.end(), boxes.begin(), boxes.end());
    while ((std::size_t{2} << palette.table_bits) < palette.colors.size() && palette.table_bits < 7)
        ++palette.table_bits;
    return palette;
}

FrameEncoder::FrameEncoder(Palette palette, std::uint32_t fps)
    : palette_(std::move(palette)),
      delay_(frame_delay(fps)),
      cache_(static_cast<std::uint8_t*>(std::calloc(std::size_t{1} << 24, 1))),
      err_a_(std::size_t{palette_.width} * 3, 0),
      err_b_(std::size_t{palette_.width} * 3, 0) {
    if (!cache_) throw std::bad_alloc();
}

void FrameEncoder::head(std::vector<std::uint8_t>& out) const {
    static constexpr char SIGNATURE[] = "GIF89a";
    out.insert(out.end(), SIGNATURE, SIGNATURE + 6);
    put_u16(out, palette_.width);
    put_u16(out, palette_.height);
    out.push_back(static_cast<std::uint8_t>(0xF0 | palette_.table_bits));
    out.push_back(0);  // background colour index
    out.push_back(0);  // pixel aspect ratio
    const std::size_t table = std::size_t{2} << palette_.table_bits;
    for (std::size_t i = 0; i < table; ++i) {
        const Rgb c = i < palette_.colors.size() ? palette_.colors[i] : Rgb{0, 0, 0};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    static constexpr char LOOP[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), LOOP, LOOP + 19);
}

std::uint8_t FrameEncoder::nearest(std::uint32_t rgb) {
    if (const std::uint8_t hit = cache_[rgb]; hit != 0) return hit;
    std::uint8_t best = 1;
    if (palette_.colors.size() > 2) {
        const Rgb c = key_rgb(rgb);
        std::int32_t best_d = INT32_MAX;
        for (std::size_t i = 1; i < palette_.colors.size(); ++i) {
            const Rgb& p = palette_.colors[i];
            const std::int32_t dr = int{c.r} - int{p.r};
            const std::int32_t dg = int{c.g} - int{p.g};
            const std::int32_t db = int{c.b} - int{p.b};
            const std::int32_t d = dr * dr + dg * dg + db * db;
            if (d < best_d) {
                best_d = d;
                best = static_cast<std::uint8_t>(i);
                if (d == 0) break;
            }
        }
    }
    cache_[rgb] = best;
    return best;
}

std::vector<std::uint8_t> FrameEncoder::map_frame(const Pixmap& f) {
    const std::uint32_t w = f.width;
    std::vector<std::uint8_t> indices(std::size_t{w} * f.height, 0);
    std::fill(err_a_.begin(), err_a_.end(), 0);
    std::fill(err_b_.begin(), err_b_.end(), 0);
    std::int32_t* cur = err_a_.data();
    std::int32_t* next = err_b_.data();
    const Rgb* colors = palette_.colors.data();
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const std::uint8_t* row = f.data.data() + std::size_t{y} * w * 4;
        std::uint8_t* out = indices.data() + std::size_t{y} * w;
        // A pixel that repeats the one before it, with no error waiting at either, maps to
        // the same index and spreads nothing, exactly as the full step would find.
        std::uint32_t clean_rgb = UINT32_MAX;
        std::uint8_t clean_index = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            if (p[3] == 0) {  // transparent: index 0, the waiting error dropped
                clean_rgb = UINT32_MAX;
                continue;
            }
            std::int32_t* e = cur + std::size_t{x} * 3;
            const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            const bool no_error = (e[0] | e[1] | e[2]) == 0;
            if (no_error && rgb == clean_rgb) {
                out[x] = clean_index;
                continue;
            }
            std::array<std::int32_t, 3> adj{};
            for (std::size_t ch = 0; ch < 3; ++ch) {
                adj[ch] = std::clamp((16 * std::int32_t{p[ch]} + e[ch] + 8) >> 4, 0, 255);
            }
            const std::uint8_t index =
                nearest((std::uint32_t(adj[0]) << 16) | (std::uint32_t(adj[1]) << 8) | std::uint32_t(adj[2]));
            out[x] = index;
            const Rgb chosen = colors[index];
            const std::array<std::int32_t, 3> err{adj[0] - chosen.r, adj[1] - chosen.g, adj[2] - chosen.b};
            const bool spread = err[0] * err[0] + err[1] * err[1] + err[2] * err[2] > DIFFUSION_FLOOR;
            clean_rgb = no_error && !spread ? rgb : UINT32_MAX;
            clean_index = index;
            if (!spread) continue;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                if (x + 1 < w) cur[(x + 1) * 3 + ch] += 7 * err[ch];
                if (x > 0) next[(x - 1) * 3 + ch] += 3 * err[ch];
                next[x * 3 + ch] += 5 * err[ch];
                if (x + 1 < w) next[(x + 1) * 3 + ch] += err[ch];
            }
        }
        std::fill(cur, cur + std::size_t{w} * 3, 0);
        std::swap(cur, next);
    }
    return indices;
}

void FrameEncoder::frame(const Pixmap& pixmap, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {0x21, 0xF9, 4, 0x05});
    put_u16(out, delay_);
    out.push_back(0);  // transparent colour index
    out.push_back(0);
    out.push_back(0x2C);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, palette_.width);
    put_u16(out, palette_.height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);  // LZW minimum code size
    put_sub_blocks(lzw_encode(map_frame(pixmap)), out);
}

std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices) {
    if (indices.empty()) return {};
    // Every code is at most 12 bits and one is written per index at most, plus the clears,
    // so two bytes an index bound the output; raw pointers keep the loop free of reloads.
    // Only what is written is read back, so neither buffer is zeroed first (at a frame's size
    // that would take as long as the encoding of its runs).
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(indices.size() * 2 + 16);
    std::uint8_t* o = out.get();
    std::vector<std::uint32_t> key_slots(DICT_SLOTS, 0);
    std::vector<std::uint16_t> code_slots(DICT_SLOTS, 0);
    std::uint32_t* keys = key_slots.data();
    std::uint16_t* codes = code_slots.data();
    std::uint64_t acc = 0;
    std::uint32_t pending = 0;
    auto put = [&](std::uint32_t code, std::uint32_t width) {
        acc |= std::uint64_t{code} << pending;
        pending += width;
        while (pending >= 8) {
            *o++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            pending -= 8;
        }
    };

    // Runs of one index are most of a parade frame. A dictionary is closed under prefixes,
    // so when the prefix spells b repeated k times and m more b follow, every string b^j up
    // to the longest one known is a hit: the walk jumps there at once, with the codes it
    // would have stepped through. Which codes are pure runs of which index and length:
    std::vector<std::uint8_t> run_index(MAX_CODES, 0);
    std::vector<std::uint16_t> run_length(MAX_CODES, 0);  // 0: not a run of one index
    // [b][k], read only for k up to longest_run[b], all written since the last clear.
    const auto run_code = std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t{256} * (MAX_CODES + 1));
    std::array<std::uint16_t, 256> longest_run{};
    auto forget_runs = [&] {
        for (std::uint32_t b = 0; b < 256; ++b) {
            run_index[b] = static_cast<std::uint8_t>(b);
            run_length[b] = 1;
            run_code[b * (MAX_CODES + 1) + 1] = static_cast<std::uint16_t>(b);
            longest_run[b] = 1;
        }
    };
    forget_runs();

    std::uint32_t width = 9;
    std::uint32_t next = FIRST_FREE;
    put(CLEAR_CODE, width);
    std::uint32_t prefix = indices[0];
    const std::uint8_t* in = indices.data();
    const std::size_t n = indices.size();
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t b = in[i];
        if (const std::uint32_t k = run_length[prefix];
            k != 0 && run_index[prefix] == b && longest_run[b] > k) {
            std::size_t m = 1;
            const std::size_t reach = longest_run[b] - k;
            while (m < reach && i + m < n && in[i + m] == b) ++m;
            prefix = run_code[b * (MAX_CODES + 1) + k + m];
            i += m - 1;
            continue;
        }
        const std::uint32_t key = prefix * 256 + b;
        std::size_t slot = ((key * HASH_MULTIPLIER) >> 16) & (DICT_SLOTS - 1);
        bool hit = false;
        while (keys[slot] != 0) {
            if (keys[slot] == key + 1) {
                hit = true;
                break;
            }
            slot = (slot + 1) & (DICT_SLOTS - 1);
        }
        if (hit) {
            prefix = codes[slot];
            continue;
        }
        put(prefix, width);
        if (next < MAX_CODES) {
            if (width <= 11 && (next >> width) != 0) ++width;
            keys[slot] = key + 1;  // the probe ended on the first empty slot
            codes[slot] = static_cast<std::uint16_t>(next);
            if (run_length[prefix] != 0 && run_index[prefix] == b) {
                const std::uint16_t k = static_cast<std::uint16_t>(run_length[prefix] + 1);
                run_index[next] = static_cast<std::uint8_t>(b);
                run_length[next] = k;
                run_code[b * (MAX_CODES + 1) + k] = static_cast<std::uint16_t>(next);
                longest_run[b] = k;
            } else {
                run_length[next] = 0;
            }
            ++next;
        } else {
            put(CLEAR_CODE, width);
            std::fill(keys, keys + DICT_SLOTS, 0);
            forget_runs();
            next = FIRST_FREE;
            width = 9;
        }
        prefix = b;
    }
    put(prefix, width);
    put(END_CODE, width);  // the width grows only with an entry, so this may be the narrower one
    if (pending > 0) *o++ = static_cast<std::uint8_t>(acc);
    return std::vector<std::uint8_t>(out.get(), o);
}

std::expected<std::vector<std::uint8_t>, GifError> encode(std::span<const Pixmap> frames, std::uint32_t fps) {
    PaletteBuilder builder;
    for (const Pixmap& f : frames) {
        if (auto added = builder.add(f); !added) return std::unexpected(added.error());
    }
    auto palette = builder.finish();
    if (!palette) return std::unexpected(palette.error());
    FrameEncoder encoder(std::move(*palette), fps);
    std::vector<std::uint8_t> out;
    encoder.head(out);
    for (const Pixmap& f : frames) encoder.frame(f, out);
    FrameEncoder::trailer(out);
    return out;
}

namespace {

// One frame on its way through a pass: rendered on the recording thread (or taken from the
// kept frames), then reduced and worked on by one job; its buffers are reused by a later frame.
struct FrameJob {
    Pixmap full;
    Pixmap reduced;
    FrameColors colors;               // the palette pass
    PackedFrame packed;               // the palette pass, when the frames are kept: reused
    PackedFrame kept;                 // the palette pass: its fitted copy, handed on
    std::vector<std::uint8_t> bytes;  // the encode pass
};

// The full-size frames (8 MB at 960 columns) between the recording thread and the jobs that
// reduce them: a job gives its frame back once reduced, so only the frames not yet reduced take
// memory, not every frame in flight.
class FullFrames {
  public:
    Pixmap take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        Pixmap frame = std::move(free_.back());
        free_.pop_back();
        return frame;
    }
    void give_back(Pixmap&& frame) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(frame));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        free_.clear();
        free_.shrink_to_fit();
    }

  private:
    std::mutex mutex_;
    std::vector<Pixmap> free_;
};

// Records `count` frames on this thread; each is reduced by `factor` and handed to `work` on
// the pool, and the finished jobs go to `take` in frame order (see run_in_order), their
// buffers kept in `spare` (the full frames of a reduction in `fulls`) for the next frame or pass.
std::expected<void, ExportError> run_pass(
    frames::RgbaRecorder recorder, std::uint32_t count, std::uint32_t factor, WorkPool& pool,
    std::vector<FrameJob>& spare, FullFrames& fulls,
    const std::function<void(const Pixmap&, FrameJob&)>& work,
    const std::function<std::expected<void, ExportError>(FrameJob&)>& take) {
    return run_in_order(
        pool, count, spare,
        [&recorder, &fulls, factor](FrameJob& job, std::uint32_t) {
            if (factor > 1) job.full = fulls.take();
            recorder.next(job.full);
        },
        [factor, &work, &fulls](FrameJob& job) {
            if (factor <= 1) return work(job.full, job);
            frames::downscale_into(job.full, factor, job.reduced);
            fulls.give_back(std::exchange(job.full, Pixmap{}));
            work(job.reduced, job);
        },
        take);
}

// The frames the palette pass kept, in order, while their packed size stays within the
// budget; once it would not, none are kept and the encode pass records again.
class KeptFrames {
  public:
    explicit KeptFrames(std::size_t budget) : budget_(budget), keeping_(budget > 0) {}

    // Whether the jobs should still pack their frames; read on the workers.
    bool keeping() const { return keeping_.load(std::memory_order_relaxed); }
    // On the owner thread, in frame order.
    void add(PackedFrame&& frame) {
        if (!keeping()) return;
        bytes_ += frame.bytes();
        if (bytes_ > budget_) {
            keeping_.store(false, std::memory_order_relaxed);
            frames_.clear();
            frames_.shrink_to_fit();
            return;
        }
        frames_.push_back(std::move(frame));
    }
    std::vector<PackedFrame>& frames() { return frames_; }

  private:
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::atomic<bool> keeping_;
    std::vector<PackedFrame> frames_;
};

// The frame encoders of the encode pass, each lent to one job at a time: a job maps with
// an encoder no other job holds. Their nearest-colour caches only memoise the palette, so
// which encoder a frame gets never shows in its bytes.
class EncoderShelf {
  public:
    EncoderShelf(Palette palette, std::uint32_t fps) : palette_(std::move(palette)), fps_(fps) {}

    std::unique_ptr<FrameEncoder> borrow() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto encoder = std::move(free_.back());
                free_.pop_back();
                return encoder;
            }
        }
        return std::make_unique<FrameEncoder>(palette_, fps_);
    }
    void give_back(std::unique_ptr<FrameEncoder> encoder) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(encoder));
    }

  private:
    const Palette palette_;
    const std::uint32_t fps_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<FrameEncoder>> free_;
};

ExportError encoder_error(std::string text) { return ExportError{ExportError::GifEncoder{std::move(text)}}; }

std::expected<std::uint64_t, ExportError> export_gif_on(WorkPool& pool, const ByteSink& sink,
                                                        const Config& config, std::uint32_t frames,
                                                        std::uint32_t fps, std::uint32_t scale,
                                                        const AssetFolders& folders, SceneArtSource source,
                                                        std::size_t keep_bytes) {
    auto wrap = [](const GifError& e) { return encoder_error(e.to_string()); };
    const std::uint32_t factor = std::max<std::uint32_t>(scale, 1);

    // First pass: validation, reserved colours and the histogram, merged in frame order. The
    // reduced frames are kept, packed, when they fit the budget: the encode pass then needs no
    // second recording, and the recording thread renders each frame once.
    auto first = frames::RgbaRecorder::open(config, frames, fps, folders, source);
    if (!first) return std::unexpected(first.error());
    PaletteBuilder builder;
    KeptFrames kept(keep_bytes);
    std::vector<FrameJob> spare;
    FullFrames fulls;
    auto counted = run_pass(
        std::move(*first), frames, factor, pool, spare, fulls,
        [&kept](const Pixmap& frame, FrameJob& job) {
            job.colors = FrameColors::of(frame);
            if (kept.keeping()) {
                job.packed.pack(frame);
                job.kept = job.packed.fitted();
            }
        },
        [&](FrameJob& job) -> std::expected<void, ExportError> {
            if (auto added = builder.add(job.colors); !added) return std::unexpected(wrap(added.error()));
            kept.add(std::exchange(job.kept, PackedFrame{}));  // dropped once the budget ran out
            return {};
        });
    if (!counted) return std::unexpected(counted.error());
    auto palette = builder.finish();
    if (!palette) return std::unexpected(wrap(palette.error()));

    // Second pass: each frame mapped and compressed by a job, handed on in frame order.
    EncoderShelf shelf(std::move(*palette), fps);
    std::uint64_t written = 0;
    auto hand_on = [&](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        return sink(bytes);
    };
    std::vector<std::uint8_t> chunk;
    {
        auto encoder = shelf.borrow();
        encoder->head(chunk);
        shelf.give_back(std::move(encoder));
    }
    if (auto sent = hand_on(chunk); !sent) return std::unexpected(sent.error());
    auto encode = [&shelf](const Pixmap& frame, FrameJob& job) {
        auto encoder = shelf.borrow();
        job.bytes.clear();
        encoder->frame(frame, job.bytes);
        shelf.give_back(std::move(encoder));
    };
    auto take = [&](FrameJob& job) { return hand_on(job.bytes); };
    std::expected<void, ExportError> encoded;
    if (kept.keeping()) {
        // Nothing is recorded again: the full frames and the packing buffers go.
        fulls.clear();
        for (FrameJob& job : spare) {
            job.full = Pixmap{};
            job.packed = PackedFrame{};
        }
        std::vector<PackedFrame>& stored = kept.frames();
        encoded = run_in_order(
            pool, frames, spare,
            [&stored](FrameJob& job, std::uint32_t i) {
                job.packed = std::exchange(stored[i], PackedFrame{});
            },
            [&encode](FrameJob& job) {
                job.packed.unpack(job.reduced);
                job.packed = PackedFrame{};
                encode(job.reduced, job);
            },
            take);
    } else {
        // The same frames again: the scene is deterministic.
        auto second = frames::RgbaRecorder::open(config, frames, fps, folders, std::move(source));
        if (!second) return std::unexpected(second.error());
        encoded = run_pass(std::move(*second), frames, factor, pool, spare, fulls, encode, take);
    }
    if (!encoded) return std::unexpected(encoded.error());
    chunk.clear();
    FrameEncoder::trailer(chunk);
    if (auto sent = hand_on(chunk); !sent) return std::unexpected(sent.error());
    return written;
}

}  // namespace

std::expected<std::uint64_t, ExportError> export_gif(const ByteSink& sink, const Config& config,
                                                     std::uint32_t frames, std::uint32_t fps,
                                                     std::uint32_t scale, const AssetFolders& folders,
                                                     SceneArtSource source, unsigned encoders,
                                                     std::size_t keep_bytes) {
    // A job that runs out of memory ends the export like any failure (its exception reaches
    // this thread when its frame is taken); the pool outlives every job.
    try {
        WorkPool pool(encoders);
        return export_gif_on(pool, sink, config, frames, fps, scale, folders, std::move(source), keep_bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(encoder_error("out of memory"));
    } catch (const std::exception& e) {
        return std::unexpected(encoder_error(e.what()));
    }
}

}  // namespace gif
}  // namespace zembrio
