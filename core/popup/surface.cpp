#include "core/popup/surface.hpp"

#include <algorithm>

namespace zembrio::popup {

bool is_srgb(SurfaceFormat format) {
    return format == SurfaceFormat::Bgra8UnormSrgb || format == SurfaceFormat::Rgba8UnormSrgb;
}

std::optional<SurfaceConfig> configure_surface(const SurfaceCaps& caps, std::uint32_t width, std::uint32_t height) {
    if (caps.formats.empty()) return std::nullopt;
    SurfaceConfig config;
    const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), is_srgb);
    config.format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
    const bool fifo = std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Fifo) !=
                      caps.present_modes.end();
    config.present_mode = (fifo || caps.present_modes.empty()) ? PresentMode::Fifo : caps.present_modes.front();
    config.alpha_mode = caps.alpha_modes.empty() ? AlphaMode::Auto : caps.alpha_modes.front();
    config.width = std::max<std::uint32_t>(width, 1);
    config.height = std::max<std::uint32_t>(height, 1);
    return config;
}

SurfaceFormat frame_texture_format(SurfaceFormat surface) {
    return is_srgb(surface) ? SurfaceFormat::Rgba8UnormSrgb : SurfaceFormat::Rgba8Unorm;
}

}  // namespace zembrio::popup
