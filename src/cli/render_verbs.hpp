// The headless render verbs: `selftest` renders numbered PNG frames of a configuration into a
// folder, `shot` renders one frame of the user's configuration into a picture file. Both run
// on the main thread with the software compositor; no window, GPU or audio device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "src/cli/dispatch.hpp"

namespace zembrio::cli {

// At most this many frames per `selftest` run.
inline constexpr std::uint32_t SELFTEST_FRAME_LIMIT = 3600;

// Without `config` the built-in defaults; the user's config.toml is never read or written.
// With it, that file as written, repaired in memory without drawn-asset checks, the repairs
// printed.
int cmd_selftest(std::uint32_t frames, const std::filesystem::path& out,
                 const std::optional<std::filesystem::path>& config, Console& console);

// The user's configuration through the start-up loader (which may write config.toml).
int cmd_shot(const std::filesystem::path& file, Console& console);

// The system's own form of a path argument (WTF-8 on Windows, bytes elsewhere).
using PathFromOs = std::function<std::filesystem::path(const OsString&)>;

// Replaces the two verbs' entries of the table with their work.
void install_render_handlers(Handlers& handlers, PathFromOs to_path);

}  // namespace zembrio::cli
