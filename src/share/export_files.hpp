// The page and GIF exports on disk. Each file is written through a temporary file beside
// its target and renamed over it once whole, so an export that fails part-way (a full disk,
// a recording that stops) leaves an existing file as it was and no partial one. Runs on the
// caller's thread (the GIF's encoder threads end before it returns); keeps no state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/config.hpp"
#include "core/export/frames.hpp"
#include "core/export/html.hpp"
#include "core/scene_art.hpp"

namespace zembrio::exports {

// The GIF export streamed into the file at `path` (its folder is not created); gives the
// number of bytes written. A failure to create, write or rename is the io variant with the
// path and the system's text.
std::expected<std::uint64_t, ExportError> write_gif(const std::filesystem::path& path, const Config& config,
                                                    std::uint32_t frames, std::uint32_t fps,
                                                    std::uint32_t scale, const AssetFolders& folders,
                                                    SceneArtSource source = {}, unsigned encoders = 0);

// The page export written to `path` the same way; gives the page's length in bytes. Nothing
// is created when the recording fails.
std::expected<std::uint64_t, ExportError> write_page(const std::filesystem::path& path, const Config& config,
                                                     std::uint32_t frames, std::uint32_t fps,
                                                     const AssetFolders& folders,
                                                     const html::ManifestJson& manifest,
                                                     SceneArtSource source = {}, unsigned encoders = 0);

}  // namespace zembrio::exports
