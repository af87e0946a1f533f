// The self-contained page: one HTML file that plays a recorded parade in any browser with
// no network, no other files and no fonts. The page template carries three markers, filled
// with the frame blob in base64, the export's manifest JSON and the player script; both the
// template and the script are constant texts of the program.
//
// The manifest is rendered by its own module; the page takes its JSON text (or the text of
// the error that kept it from being rendered) as an input. Synchronous on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/export/frames.hpp"
#include "core/scene_art.hpp"

namespace zembrio::html {

inline constexpr std::string_view BLOB_MARKER = "@@ZEMBRIO_BLOB@@";
inline constexpr std::string_view MANIFEST_MARKER = "@@ZEMBRIO_MANIFEST@@";
inline constexpr std::string_view SCRIPT_MARKER = "@@ZEMBRIO_SCRIPT@@";

// The page template with its three markers.
extern const std::string_view PAGE_TEMPLATE;
// The player: decodes the blob and animates it on the canvas.
extern const std::string_view PAGE_SCRIPT;

// The manifest's JSON text, or the message of the error that stopped its rendering.
using ManifestJson = std::expected<std::string, std::string>;

// Standard base64 with "=" padding and no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);
// The JSON with "<", ">" and "&" written as \u003c, \u003e and \u0026, so no text inside a
// string can close the script element it sits in.
std::string escape_manifest(std::string_view json);

// The template with each marker replaced once, left to right; replacement texts are never
// searched again, so a marker spelled inside the manifest stays as it is.
std::string fill_template(std::span<const std::uint8_t> blob, std::string_view manifest_json);

// The page of a recording. A manifest that could not be rendered is warned about and the
// page carries "{}" instead.
std::string render_page(const BlobRecording& recording, const ManifestJson& manifest);

// Records the page (no stats line; `encoders` as the blob recorder takes them) and gives its text.
std::expected<std::string, ExportError> export_page(const Config& config, std::uint32_t frames,
                                                    std::uint32_t fps, const AssetFolders& folders,
                                                    const ManifestJson& manifest, SceneArtSource source = {},
                                                    unsigned encoders = 0);

}  // namespace zembrio::html
