// The headless render verbs: `selftest` renders numbered PNG frames of a configuration into a
// folder, `shot` renders one frame of the user's configuration into a picture file. Both run
// on the main thread with the software compositor; no window, GPU or audio device.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/scene_art.hpp"
#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

// At most this many frames per `selftest` run.
inline constexpr std::uint32_t SELFTEST_FRAME_LIMIT = 3600;

// What the two verbs take from the configuration layer. The program installs the real
// operations; tests install fakes.
struct RenderServices {
    // `selftest --config FILE`: the file read without writing anything, repaired without
    // drawn-asset checks, the repairs printed on standard output. The error is the
    // configuration error's text.
    std::function<std::expected<Config, std::string>(const std::filesystem::path&, Console&)>
        load_config_file;
    // `shot`: the start-up loader. On failure it has printed its line; the error is the exit code.
    std::function<std::expected<Config, int>(Console&)> load_user_config;
    // Makes one [[backdrop]] image openable (a bare name found in the backdrops folder).
    std::function<void(BackdropConfig&)> resolve_backdrop_image;
    // The drawn-asset folders, with the tracks folder only when asked for; never fails.
    std::function<AssetFolders(bool with_tracks)> asset_folders;
};

// Until the configuration folder and its loader exist: `--config FILE` is read and parsed
// (no repair pass yet), `shot` renders the defaults, backdrop images stay as written and no
// drawn-asset folder is offered.
RenderServices interim_render_services();

int cmd_selftest(std::uint32_t frames, const std::filesystem::path& out,
                 const std::optional<std::filesystem::path>& config, Console& console,
                 const RenderServices& services);

int cmd_shot(const std::filesystem::path& file, Console& console, const RenderServices& services);

// The system's own form of a path argument (WTF-8 on Windows, bytes elsewhere).
using PathFromOs = std::function<std::filesystem::path(const OsString&)>;

// Replaces the two verbs' entries of the table with their work.
void install_render_handlers(Handlers& handlers, RenderServices services, PathFromOs to_path);

}  // namespace zembrio::cli
