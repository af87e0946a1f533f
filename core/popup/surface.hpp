// The presenter's surface configuration rule, independent of the GPU interface behind it:
// which of the offered formats, present modes and alpha modes a window's surface uses, and
// the frame texture format that goes with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zembrio::popup {

enum class SurfaceFormat : std::uint8_t { Bgra8Unorm, Bgra8UnormSrgb, Rgba8Unorm, Rgba8UnormSrgb, Other };
enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox };
enum class AlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

bool is_srgb(SurfaceFormat format);

struct SurfaceCaps {
    std::span<const SurfaceFormat> formats;
    std::span<const PresentMode> present_modes;
    std::span<const AlphaMode> alpha_modes;
};

struct SurfaceConfig {
    SurfaceFormat format = SurfaceFormat::Bgra8Unorm;
    PresentMode present_mode = PresentMode::Fifo;
    AlphaMode alpha_mode = AlphaMode::Auto;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t max_frame_latency = 2;
    bool operator==(const SurfaceConfig&) const = default;
};

// The first sRGB format, else the first; first-in-first-out when offered (or when no mode is
// listed), else the first mode; the first alpha mode, else automatic. None without formats.
std::optional<SurfaceConfig> configure_surface(const SurfaceCaps& caps, std::uint32_t width, std::uint32_t height);

// RGBA in the sRGB variant for an sRGB surface, else linear.
SurfaceFormat frame_texture_format(SurfaceFormat surface);

}  // namespace zembrio::popup
