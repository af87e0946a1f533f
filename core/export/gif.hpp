// The animated GIF: one global palette of at most 256 colours for the whole animation
// (column-0 colours reserved, the rest by median cut), every frame mapped with a thresholded
// Floyd-Steinberg diffusion and compressed by its own LZW encoder, looping forever.
//
// The writer is deterministic: the same frames and rate give the same bytes. The export
// builds the palette from a first pass over the recording, then encodes and hands on the
// frames one by one: from the first pass's frames, kept packed while they fit a budget, or
// from a second recording of the (deterministic) scene. Synchronous: it returns when the
// last job has ended.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/blit.hpp"
#include "core/config.hpp"
#include "core/export/frames.hpp"
#include "core/scene_art.hpp"

namespace zembrio {

struct GifError {
    struct NoFrames {};
    struct ByteLength {
        std::size_t frame = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::size_t bytes = 0;
    };
    struct NoPixels {
        std::size_t frame = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct TooLarge {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct SizeDiffers {
        std::size_t frame = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t first_width = 0;
        std::uint32_t first_height = 0;
    };
    std::variant<NoFrames, ByteLength, NoPixels, TooLarge, SizeDiffers> value;

    std::string to_string() const;
};

namespace gif {

inline constexpr std::size_t MAX_RESERVED = 48;
inline constexpr std::uint32_t MAX_SIDE = 65535;

// The frame delay in hundredths of a second: 100 / max(fps, 1), at least 1.
std::uint16_t frame_delay(std::uint32_t fps);

// The global palette: (0, 0, 0) as the transparent entry, the reserved colours, the box
// colours; the colour table holds 2^(table_bits + 1) entries.
struct Palette {
    std::vector<Rgb> colors;
    std::uint8_t table_bits = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One frame's share of the first pass, counted apart from the other frames (on any thread):
// its size, the opaque colours of its column-0 samples and the count of every opaque colour.
struct FrameColors {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes = 0;
    std::vector<Rgb> column0;  // in sample order, repeats dropped; empty for a malformed frame
    std::unordered_map<std::uint32_t, std::uint64_t> counts;

    static FrameColors of(const Pixmap& frame);
};

// The first pass: validates each frame, reserves the first frame's column-0 colours and
// counts every opaque colour. Frames are added in frame order.
class PaletteBuilder {
  public:
    std::expected<void, GifError> add(const Pixmap& frame) { return add(FrameColors::of(frame)); }
    std::expected<void, GifError> add(const FrameColors& frame);
    // "there are no frames to encode" when nothing was added.
    std::expected<Palette, GifError> finish() const;

  private:
    std::size_t frames_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<Rgb> reserved_;
    // Counts are 64-bit: one colour of 3,600 full-size frames passes 2^32 pixels.
    std::unordered_map<std::uint32_t, std::uint64_t> histogram_;
};

// The second pass: the head, then each frame mapped and compressed, then the trailer.
// The nearest-colour cache lives across frames.
class FrameEncoder {
  public:
    FrameEncoder(Palette palette, std::uint32_t fps);
    // Signature, screen descriptor, colour table and the looping extension.
    void head(std::vector<std::uint8_t>& out) const;
    // The frame's control extension, descriptor and LZW sub-blocks; the frame must have been
    // validated by the PaletteBuilder.
    void frame(const Pixmap& pixmap, std::vector<std::uint8_t>& out);
    static void trailer(std::vector<std::uint8_t>& out) { out.push_back(0x3B); }

    // The palette indices of a frame (dithered), as `frame` compresses them.
    std::vector<std::uint8_t> map_frame(const Pixmap& pixmap);

  private:
    std::uint8_t nearest(std::uint32_t rgb);

    Palette palette_;
    std::uint16_t delay_;
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    // Adjusted colour → index; 0 is unknown (never chosen). Allocated zeroed by the system, so
    // only the pages a recording's colours touch take memory (one encoder per worker thread).
    std::unique_ptr<std::uint8_t[], Free> cache_;
    std::vector<std::int32_t> err_a_;
    std::vector<std::int32_t> err_b_;
};

// A frame kept between the export's passes as runs of one RGBA value in row order: parade
// frames are mostly long runs of one colour, so it takes a fraction of the pixels' size.
struct PackedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> runs;  // pairs: the run's length, then its pixel's four bytes

    // Into the storage `runs` has, which grows as it goes.
    void pack(const Pixmap& frame);
    // A copy whose storage holds its runs and no more, for keeping.
    PackedFrame fitted() const;
    // The frame as it was packed, into `out`'s storage.
    void unpack(Pixmap& out) const;
    // What the frame holds: its storage, not only the runs in it.
    std::size_t bytes() const { return sizeof(PackedFrame) + runs.capacity() * sizeof(std::uint32_t); }
};

// What the export may hold of packed frames between its passes (see export_gif): at the
// default scale (60 to 90 KB a packed frame) some 600 frames, more than the default loop's
// 240. Beside the frames in flight, the pool's buffers and the encoders this keeps an export
// of any length well under 200 MB (bench/wine/run.sh gif-peak measures it).
inline constexpr std::size_t KEEP_BYTES = std::size_t{48} << 20;

// The LZW image data of one frame's indices at minimum code size 8, before sub-blocking.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices);

// The whole GIF of the frames in one pass.
std::expected<std::vector<std::uint8_t>, GifError> encode(std::span<const Pixmap> frames, std::uint32_t fps);

// Records the parade and hands the GIF to the sink frame by frame, first after the palette
// pass succeeded; gives the number of bytes handed over. The palette pass keeps the reduced
// frames, packed, while they take at most `keep_bytes`, and the encode pass works from them;
// beyond that it records the parade a second time (the scene is deterministic), so memory
// stays bounded whatever the frame count. The scene ticks and renders on the calling thread,
// which also calls the sink; `encoders` worker threads (0: one per core, at most 8) reduce,
// count, pack and encode the frames, a few in flight at a time. The bytes depend neither on
// the number of threads nor on whether the frames were kept.
std::expected<std::uint64_t, ExportError> export_gif(const ByteSink& sink, const Config& config,
                                                     std::uint32_t frames, std::uint32_t fps,
                                                     std::uint32_t scale, const AssetFolders& folders,
                                                     SceneArtSource source = {}, unsigned encoders = 0,
                                                     std::size_t keep_bytes = KEEP_BYTES);

}  // namespace gif
}  // namespace zembrio
