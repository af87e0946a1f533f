#include "src/cli/track_verbs.hpp"

#include "core/toml/writer.hpp"
#include "core/track.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/cli/verb_files.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/track_store.hpp"

namespace zembrio::cli {
namespace {

namespace fs = std::filesystem;

int list(const fs::path& folder, Console& console) {
    return print_names(track::list(folder), "zembrio: no tracks yet", console);
}

int show(const fs::path& folder, const std::string& name, Console& console) {
    auto notes = track::load(folder, name);
    if (!notes) {
        console.err_line(format("zembrio: could not read the track {}: {}", name, notes.error()));
        return 1;
    }
    if (notes->empty()) {
        console.out_line(format("zembrio: the track {} has no notes", name));
        return 0;
    }
    std::string text;
    for (const auto& [step, note] : *notes) {
        text += format("  step {:4}  pitch {:3}  {} step(s)  velocity {}\n", step, note.pitch,
                       note.duration_steps, note.velocity);
    }
    console.out(text);
    return 0;
}

int use(const fs::path& folder, const std::string& name, Console& console) {
    if (!track::validate_name(name)) {
        console.err_line(format("zembrio: {:?} is not a usable track name", name));
        return 1;
    }
    if (!track::load(folder, name)) {
        console.err_line(format("zembrio: there is no track called {}", name));
        return 1;
    }
    const auto path = locate_config_file(console);
    if (!path) return 1;
    if (auto set = set_track_key(*path, name); !set) {
        console.err_line(format("zembrio: could not point the parade at {}: {}", name, set.error()));
        return 1;
    }
    console.out_line(format("zembrio: the parade plays {}", name));
    return 0;
}

// The key stays with an empty text, which the loader reads as no track.
int clear(Console& console) {
    const auto path = locate_config_file(console);
    if (!path) return 1;
    if (auto set = set_track_key(*path, ""); !set) {
        console.err_line(format("zembrio: could not clear the track: {}", set.error()));
        return 1;
    }
    console.out_line("zembrio: the parade plays no track");
    return 0;
}

}  // namespace

std::expected<void, std::string> set_track_key(const fs::path& config_file, std::string_view name) {
    auto set = config_edit::set_key_in_file(config_file, "audio", "track", toml::string_literal(name));
    if (!set) return std::unexpected(set.error().text());
    return {};
}

int cmd_track(const TrackAction& action, Console& console) {
    auto folder = host::tracks_dir();
    if (!folder) {
        console.err_line(format("zembrio: cannot locate the tracks folder: {}", folder.error().text()));
        return 1;
    }
    return std::visit(Overloaded{
                          [&](const TrackAction::List&) { return list(*folder, console); },
                          [&](const TrackAction::Show& r) { return show(*folder, r.name, console); },
                          [&](const TrackAction::Use& r) { return use(*folder, r.name, console); },
                          [&](const TrackAction::Clear&) { return clear(console); },
                      },
                      action.action);
}

void install_track_handlers(Handlers& handlers) {
    handlers.track = [](const CliCommand::Track& r, Console& console) { return cmd_track(r.action, console); };
}

}  // namespace zembrio::cli
