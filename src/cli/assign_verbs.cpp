#include "src/cli/assign_verbs.hpp"

#include "core/config_edit.hpp"
#include "core/drawn.hpp"
#include "core/slots.hpp"
#include "core/toml/writer.hpp"
#include "core/util/format.hpp"
#include "core/util/text.hpp"
#include "src/cli/config_verbs.hpp"
#include "src/cli/verb_files.hpp"
#include "src/config/config_files.hpp"
#include "src/host/folders.hpp"
#include "src/store/drawn_store.hpp"

namespace zembrio::cli {
namespace fs = std::filesystem;

int cmd_assign(std::string_view slot_text, const std::optional<std::string>& name, bool clear,
               Console& console) {
    const auto path = locate_config_file(console);
    if (!path) return 1;
    const auto slot = Slot::parse(slot_text);
    if (!slot) {
        console.err_line(format("zembrio: {}", slot.error().message()));
        return 1;
    }
    const std::string key = slot->key();
    std::optional<std::string> value;
    std::string report;
    if (clear) {
        report = format("{} cleared", key);
    } else {
        if (!name) {
            console.err_line(format("zembrio: {} needs an asset name (or --clear to remove the assignment)", key));
            return 1;
        }
        const std::string trimmed(text::trim(*name));
        if (trimmed.empty()) {
            console.err_line(format("zembrio: {} needs an asset name", key));
            return 1;
        }
        if (auto legal = drawn::validate_name(trimmed); !legal) {
            console.err_line(format("zembrio: {}", legal.error()));
            return 1;
        }
        report = format("{} = {}", key, trimmed);
        value = trimmed;
    }
    // Just this slot's key, set or removed in the file as it is under the lock.
    if (auto written = config_edit::write_slot_edits(*path, {config_edit::slot_edit(*slot, value)});
        !written) {
        console.err_line(format("zembrio: {}", written.error().text()));
        return 1;
    }
    console.out_line(format("zembrio: {}", report));
    return 0;
}

void print_name_list(std::string& buffer, std::string_view heading, const std::vector<std::string>& names) {
    buffer += format("{}:\n", heading);
    if (names.empty()) buffer += "  (none)\n";
    for (const auto& name : names) buffer += format("  {}\n", name);
}

int cmd_list_drawn(Console& console) {
    // All three are resolved (and created) before a failure is looked at.
    const auto sprites = host::sprites_dir();
    const auto balloons = host::drawn_balloons_dir();
    const auto decorations = host::decorations_dir();
    for (const auto* folder : {&sprites, &balloons, &decorations}) {
        if (!*folder) {
            console.err_line(
                format("zembrio: cannot resolve the drawn-asset folders: {}", folder->error().text()));
            return 1;
        }
    }
    std::string text;
    print_name_list(text, "SPRITES", drawn::list_names(*sprites));
    print_name_list(text, "BALLOONS", drawn::list_names(*balloons));
    print_name_list(text, "DECORATIONS", drawn::list_names(*decorations));
    console.out(text);
    return 0;
}

int set_grass_tile(const fs::path& config_file, const std::optional<std::string>& literal, Console& console) {
    if (auto written = config_edit::write_table_edits(config_file, "grass", {KeyEdit{"tile", literal}});
        !written) {
        console.err_line(format("zembrio: could not write the grass tile: {}", written.error().text()));
        return 1;
    }
    if (literal) {
        console.out_line(format("zembrio: grass tile = {}", *literal));
    } else {
        console.out_line("zembrio: grass tile cleared");
    }
    return 0;
}

int cmd_grass(const std::optional<std::string>& name, bool clear, Console& console) {
    const auto path = locate_config_file(console);
    if (!path) return 1;
    if (clear) return set_grass_tile(*path, std::nullopt, console);
    if (name) {
        const std::string trimmed(text::trim(*name));
        if (auto legal = drawn::validate_name(trimmed); !legal) {
            console.err_line(format("zembrio: {}", legal.error()));
            return 1;
        }
        const auto folder = host::grass_dir();
        if (!folder) {
            console.err_line(format("zembrio: cannot locate the drawn folder: {}", folder.error().text()));
            return 1;
        }
        // Only the name is kept: the load proves that a valid grass tile carries it.
        if (auto tile = drawn::load(*folder, AssetKind::Grass, trimmed); !tile) {
            console.err_line(format("zembrio: {}", tile.error()));
            return 1;
        }
        return set_grass_tile(*path, toml::string_literal(trimmed), console);
    }
    const auto config = open_config_document(*path);
    if (!config) {
        console.err_line(format("zembrio: config error: {}", config.error()));
        return 1;
    }
    if (config->grass.tile) {
        console.out_line(format("zembrio: grass tile = {}", *config->grass.tile));
    } else {
        console.out_line("zembrio: no grass tile (the built-in band is in use)");
    }
    return 0;
}

void install_assign_handlers(Handlers& handlers) {
    handlers.assign = [](const CliCommand::Assign& r, Console& console) {
        return cmd_assign(r.slot, r.name, r.clear, console);
    };
    handlers.list_drawn = [](const CliCommand::ListDrawn&, Console& console) { return cmd_list_drawn(console); };
    handlers.grass = [](const CliCommand::Grass& r, Console& console) {
        return cmd_grass(r.name, r.clear, console);
    };
}

}  // namespace zembrio::cli
