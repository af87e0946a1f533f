#include "src/cli/share_verbs.hpp"

#include <cmath>
#include <system_error>
#include <utility>

#include "core/export/frames.hpp"
#include "core/export/html.hpp"
#include "core/manifest.hpp"
#include "core/preset.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/path_text.hpp"
#include "src/cli/verb_files.hpp"
#include "src/host/asset_folders.hpp"
#include "src/host/config_load.hpp"
#include "src/host/folders.hpp"
#include "src/share/export_files.hpp"
#include "src/share/preset_files.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;

std::optional<Config> load(Console& console) {
    return host::load_config([&console](std::string_view line) { console.err_line(line); });
}

// The recorders need paths they can open; the package keeps the texts as written.
Config with_resolved_backdrops(Config config) {
    const auto folder = host::backdrops_dir();
    for (auto& entry : config.backdrop) host::resolve_backdrop_image(entry, folder);
    return config;
}

int export_package(const fs::path& file, const Config& config, const std::optional<std::string>& name,
                   Console& console) {
    auto folders = share_folders();
    if (!folders) {
        console.err_line(format("zembrio: cannot locate the target folders: {}", folders.error()));
        return 1;
    }
    if (auto written = package::export_to(file, config, name.value_or(DEFAULT_PACKAGE_NAME), *folders);
        !written) {
        console.err_line(format("zembrio: could not write the package: {}", written.error()));
        return 1;
    }
    console.out_line(format("zembrio: package written to {}", path_text(file)));
    return 0;
}

int export_recording(ExportFormat format_, const fs::path& file, const Config& resolved, std::uint32_t fps,
                     std::uint32_t frames, std::uint32_t scale, const std::optional<std::string>& name,
                     Console& console) {
    const AssetFolders folders = host::asset_folders(resolved);
    const bool gif = format_ == ExportFormat::Gif;
    std::expected<std::uint64_t, ExportError> written;
    if (gif) {
        written = exports::write_gif(file, resolved, frames, fps, scale, folders, host::scene_art_source());
    } else {
        const Manifest manifest = Manifest::capture(resolved, name.value_or(DEFAULT_PAGE_NAME));
        auto rendered = manifest.to_json();
        const html::ManifestJson json =
            rendered ? html::ManifestJson(std::move(*rendered)) : std::unexpected(rendered.error().message());
        written = exports::write_page(file, resolved, frames, fps, folders, json, host::scene_art_source());
    }
    const char* what = gif ? "gif" : "page";
    if (!written) {
        console.err_line(format("zembrio: could not write the {}: {}", what, written.error().to_string()));
        return 1;
    }
    console.out_line(
        format("zembrio: {} written to {} ({} frames, {} bytes)", what, path_text(file), frames, *written));
    return 0;
}

// The presets folder below the configuration folder, created; none after the verb's line.
std::optional<fs::path> presets_folder(Console& console) {
    auto config = host::config_dir();
    if (!config) {
        console.err_line(format("zembrio: cannot locate the presets folder: {}", config.error().text()));
        return std::nullopt;
    }
    fs::path folder = host::AppFolders::of(*config).presets;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        console.err_line(format("zembrio: cannot locate the presets folder: io error at {}: {}",
                                path_text(folder), ec.message()));
        return std::nullopt;
    }
    return folder;
}

int preset_save(const fs::path& folder, const std::string& name, Console& console) {
    // The look as the file holds it, not as the repair pass leaves it: the pass drops
    // assignments to art not drawn yet and personality entries that name no duck, and
    // `preset use` writes back the whole of both. Only the names are read as every reader
    // reads them (trimmed, a blank one unassigned), so that the manifest can carry them.
    auto config = host::read_config();
    if (!config) {
        console.err_line(format("zembrio: config error: {}", config.error().text()));
        return 1;
    }
    Config::trim_assignments(*config);
    auto saved = preset::save(folder, name, *config);
    if (!saved) {
        console.err_line(format("zembrio: could not save the preset: {}", saved.error()));
        return 1;
    }
    console.out_line(format("zembrio: preset saved to {}", path_text(*saved)));
    return 0;
}

int preset_use(const fs::path& folder, const std::string& name, Console& console) {
    // The name becomes a file name in the presets folder: one that could lead out of it
    // ("..\..\x", "C:\x") is refused by the same rule that `save` applies.
    auto checked = preset::check_name(name);
    if (!checked) {
        console.err_line(format("zembrio: could not read the preset: {}", checked.error()));
        return 1;
    }
    auto look = preset::load(folder / path_from_utf8(format("{}.{}", *checked, preset::extension)));
    if (!look) {
        console.err_line(format("zembrio: could not read the preset: {}", look.error()));
        return 1;
    }
    const auto config_file = locate_config_file(console);
    if (!config_file) return 1;
    if (auto applied = preset::apply(*config_file, *look); !applied) {
        console.err_line(format("zembrio: could not apply the preset: {}", applied.error()));
        return 1;
    }
    console.out_line(format("zembrio: preset {} applied", name));
    return 0;
}

}  // namespace

std::uint32_t default_frame_count(std::uint32_t fps, float loop_seconds) {
    const float loop = round_half_away(static_cast<float>(fps) * loop_seconds);
    // NaN and anything below one frame become one frame.
    if (!(loop >= 1.0f)) return 1;
    if (loop >= static_cast<float>(frames::MAX_FRAMES)) return frames::MAX_FRAMES;
    return static_cast<std::uint32_t>(loop);
}

std::expected<ShareFolders, PackageError> share_folders() {
    auto fail = [](PathsError e) { return std::unexpected(PackageError{PackageError::Paths{std::move(e)}}); };
    auto config = host::config_dir();
    if (!config) return fail(config.error());
    ShareFolders folders;
    folders.config_file = *config / "config.toml";
    using Dir = std::expected<fs::path, PathsError> (*)();
    const Dir dirs[] = {&host::sprites_dir, &host::drawn_balloons_dir, &host::grass_dir,
                        &host::decorations_dir};
    for (std::size_t i = 0; i < std::size(dirs); ++i) {
        auto dir = dirs[i]();
        if (!dir) return fail(dir.error());
        folders.kind_folders[i] = std::move(*dir);
    }
    return folders;
}

int cmd_export(const fs::path& file, std::uint32_t fps, std::optional<std::uint32_t> frames,
               std::uint32_t scale, const std::optional<std::string>& name, Console& console) {
    if (fps == 0) {
        console.err_line("zembrio: --fps must be at least 1");
        return 2;
    }
    if (scale == 0) {
        console.err_line("zembrio: --scale must be at least 1");
        return 2;
    }
    const auto config = load(console);
    if (!config) return 1;
    const ExportFormat chosen = exports::format_for_path(file);
    if (chosen == ExportFormat::Package) return export_package(file, *config, name, console);
    const std::uint32_t count = frames.value_or(default_frame_count(fps, config->loop_seconds));
    return export_recording(chosen, file, with_resolved_backdrops(*config), fps, count, scale, name, console);
}

int cmd_import(const fs::path& file, Console& console) {
    auto folders = share_folders();
    if (!folders) {
        console.err_line(format("zembrio: cannot locate the zembrio folders: {}", folders.error()));
        return 1;
    }
    // Every write is worked out before the first: a refused import leaves the drawn folders
    // and config.toml as they were. config.toml's lock is held only while its edits are
    // worked out and while they are made, not while the package is read or the documents saved.
    auto plan = package::plan_import(file, *folders);
    if (!plan) {
        console.err_line(format("zembrio: could not import the package: {}", plan.error()));
        return 1;
    }
    auto done = package::carry_out(*plan, *folders, package::LookStep::Apply);
    if (!done) {
        console.err_line(format("zembrio: could not import the package: {}", done.error()));
        return 1;
    }
    // The documents are saved whatever the config step does: the report says so first.
    console.out(done->report.text());
    if (!done->config) {
        console.err_line(format("zembrio: could not import the package: {}; config.toml was not changed",
                                done->config.error()));
        return 1;
    }
    if (!done->look) {
        console.err_line(format("zembrio: could not apply the look: {}", done->look.error().text()));
        return 1;
    }
    console.out_line("zembrio: look applied");
    return 0;
}

int cmd_preset(const PresetAction& action, Console& console) {
    const auto folder = presets_folder(console);
    if (!folder) return 1;
    return std::visit(Overloaded{
                          [&](const PresetAction::Save& a) { return preset_save(*folder, a.name, console); },
                          [&](const PresetAction::List&) {
                              return print_names(preset::list(*folder), "zembrio: no presets yet", console);
                          },
                          [&](const PresetAction::Use& a) { return preset_use(*folder, a.name, console); },
                      },
                      action.action);
}

int cmd_config_export(const fs::path& file, Console& console) {
    const auto config = load(console);
    if (!config) return 1;
    if (auto written = manifest::write_file(file, Manifest::capture(*config, CONFIG_MANIFEST_NAME));
        !written) {
        console.err_line(format("zembrio: could not write the manifest: {}", written.error()));
        return 1;
    }
    console.out_line(format("zembrio: config manifest written to {}", path_text(file)));
    return 0;
}

void install_share_handlers(Handlers& handlers, PathFromOs to_path) {
    handlers.export_ = [to_path](const CliCommand::Export& r, Console& console) {
        return cmd_export(to_path(r.file), r.fps, r.frames, r.scale, r.name, console);
    };
    handlers.import = [to_path](const CliCommand::Import& r, Console& console) {
        return cmd_import(to_path(r.file), console);
    };
    handlers.preset = [](const CliCommand::Preset& r, Console& console) {
        return cmd_preset(r.action, console);
    };
}

}  // namespace zembrio::cli
