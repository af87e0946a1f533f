/*
 * Turns a choice of target and asset into one edit of the configuration and keeps the editor's
 * copies in step with it. Opening fills the lists of each asset kind and the copies, and picking a
 * target narrows those lists to the assets that fit it. Assigning and clearing then share one
 * path: the edit is built, handed to the `apply_edit` hook, mirrored in the copies and followed by
 * a fresh read of the file. Slot names live in `state.assignments` and look names in
 * `state.config`; the target variant's alternative decides which of the two is used.
 */
#include "core/editor/assign.hpp"

#include <utility>

#include "core/editor/state.hpp"
#include "core/editor/text.hpp"
#include "core/toml/writer.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "core/util/text.hpp"

namespace zembrio::editor {
namespace {

// Null when the index lies beyond the table, so callers test it before use. The pointer goes into
// the constant table and stays valid while the state changes.
const AssignTarget* selected_target(const EditorState& state) {
    return state.assign.target < ASSIGN_TARGETS.size() ? &ASSIGN_TARGETS[state.assign.target] : nullptr;
}

// The look key a target stands for: table and key.
std::pair<std::string, std::string> look_key(LookTarget look) {
    switch (look) {
        case LookTarget::GrassTile:
            return {"grass", "tile"};
        case LookTarget::DecoBig:
            return {"decorations", "big"};
        case LookTarget::DecoSmall:
            return {"decorations", "small"};
    }
    return {"grass", "tile"};
}

// A look key's field of a configuration (const or not).
template <class Configuration>
auto* look_field(Configuration& config, LookTarget look) {
    // The pointer reaches into the configuration passed in: a const one gives a pointer to const
    // for reading, a mutable one lets the caller set or move the name. It must not outlive that
    // object.
    switch (look) {
        case LookTarget::GrassTile:
            return &config.grass.tile;
        case LookTarget::DecoBig:
            return &config.decorations.big;
        case LookTarget::DecoSmall:
            return &config.decorations.small;
    }
    return &config.grass.tile;
}

// Returns the error text; none means the edit was written. A missing hook counts as a failure, so
// callers leave the copies as they are.
std::optional<std::string> write_edit(const EditorState& state, const AssignEdit& edit) {
    if (!state.hooks.apply_edit) return std::string("no configuration writer was installed");
    return state.hooks.apply_edit(edit);
}

// The copies of what ASSIGN shows taken from the file as the write left it, with what
// other processes wrote since they were taken; when it cannot be read they keep the
// mirrored edit. The settings' copies are CFG's, read when it opens.
void follow_file(EditorState& state) {
    if (!state.hooks.read_config) return;
    auto config = state.hooks.read_config();
    if (!config) {
        trace::warn(format("editor.assign error: {}", config.error().text()));
        return;
    }
    // Just the slot names and the three look names are taken over; the rest of `state.config`
    // stays as it was, even if the file now says otherwise.
    state.assignments = std::move(config->assignments);
    for (const LookTarget look : {LookTarget::GrassTile, LookTarget::DecoBig, LookTarget::DecoSmall})
        apply_assignment(state, look, std::move(*look_field(*config, look)));
}

// An entry without a size class fits big and small targets alike.
bool fits(const drawn::DocEntry& entry, SizeClass wanted) { return !entry.size || *entry.size == wanted; }

}  // namespace

std::string target_label(const AssignTarget& target) {
    return std::visit(Overloaded{[](const Slot& slot) {
                                     switch (slot.kind) {
                                         case SlotKind::Big:
                                             return format("BIG {}", slot.number);
                                         case SlotKind::Small:
                                             // Small numbers follow the two big ones, so small 9
                                             // shows as 11.
                                             return format("SMALL {}", slot.number + 2);
                                         case SlotKind::Balloon:
                                             return format("BALLOON {}", slot.number);
                                     }
                                     return std::string();
                                 },
                                 [](LookTarget look) {
                                     switch (look) {
                                         case LookTarget::GrassTile:
                                             return std::string("GRASS");
                                         case LookTarget::DecoBig:
                                             return std::string("DECO BIG");
                                         case LookTarget::DecoSmall:
                                             return std::string("DECO SMALL");
                                     }
                                     return std::string();
                                 }},
                      target);
}

Config config_or_default(const ReadConfigHook& read, std::string_view label) {
    if (!read) return Config::defaults();
    auto config = read();
    if (config) return std::move(*config);
    trace::warn(format("{} error: {}", label, config.error().text()));
    return Config::defaults();
}

void open_assign(EditorState& state) {
    std::array<std::vector<drawn::DocEntry>, 4> lists{};
    if (state.hooks.list) {
        // The kind's number is the index here and in `list_target_assets`, so AssetKind has to
        // number sprites, balloons, grass and decorations 0 to 3, the order in which the lists are
        // passed on below.
        for (const AssetKind kind : all_asset_kinds)
            lists[static_cast<std::size_t>(kind)] = state.hooks.list(kind);
    }
    // Has to be read before the call below, which copies the slot names out of it.
    state.config = config_or_default(state.hooks.read_config, "editor.assign");
    set_assign_lists(state, std::move(lists[0]), std::move(lists[1]), std::move(lists[2]),
                     std::move(lists[3]), state.config.assignments);
}

void set_assign_lists(EditorState& state, std::vector<drawn::DocEntry> sprites,
                      std::vector<drawn::DocEntry> balloons, std::vector<drawn::DocEntry> grass,
                      std::vector<drawn::DocEntry> decorations, AssignmentsConfig assignments) {
    state.mode = EditorMode::ASSIGN;
    state.open_dropdown.reset();
    state.assign.names = {std::move(sprites), std::move(balloons), std::move(grass), std::move(decorations)};
    state.assignments = std::move(assignments);
    // The selected target survives reopening, but the asset index is dropped because it pointed
    // into the previous list.
    state.assign.asset.reset();
    state.assign.target_scroll = 0;
    state.assign.asset_scroll = 0;
    // Comes last because it filters the names stored above.
    list_target_assets(state);
}

// Rebuilds the offered list as copies, in the order of the source list. `state.assign.asset` is an
// index into it, so callers drop that selection first.
void list_target_assets(EditorState& state) {
    auto& out = state.assign.assets;
    out.clear();
    const AssignTarget* target = selected_target(state);
    if (target == nullptr) return;
    const auto& names = state.assign.names;
    // `wanted` without a value takes the whole kind, as for balloons and grass; otherwise entries
    // of the other size are left out.
    const auto take = [&](AssetKind kind, std::optional<SizeClass> wanted) {
        for (const auto& entry : names[static_cast<std::size_t>(kind)]) {
            if (!wanted || fits(entry, *wanted)) out.push_back(entry);
        }
    };
    std::visit(Overloaded{[&](const Slot& slot) {
                              switch (slot.kind) {
                                  case SlotKind::Big:
                                      take(AssetKind::Sprite, SizeClass::Big);
                                      break;
                                  case SlotKind::Small:
                                      take(AssetKind::Sprite, SizeClass::Small);
                                      break;
                                  case SlotKind::Balloon:
                                      take(AssetKind::Balloon, std::nullopt);
                                      break;
                              }
                          },
                          [&](LookTarget look) {
                              switch (look) {
                                  case LookTarget::GrassTile:
                                      take(AssetKind::Grass, std::nullopt);
                                      break;
                                  case LookTarget::DecoBig:
                                      take(AssetKind::Decoration, SizeClass::Big);
                                      break;
                                  case LookTarget::DecoSmall:
                                      take(AssetKind::Decoration, SizeClass::Small);
                                      break;
                              }
                          }},
               *target);
}

void select_target(EditorState& state, std::size_t index) {
    if (index >= ASSIGN_TARGETS.size()) return;
    state.assign.target = index;
    // The old index would name a different asset in the new list.
    state.assign.asset.reset();
    state.assign.asset_scroll = 0;
    list_target_assets(state);
}

void click_asset(EditorState& state, std::size_t index) {
    if (index >= state.assign.assets.size()) return;
    // The selection stays even if the write fails, so Enter can try the same asset again.
    state.assign.asset = index;
    assign_selected(state);
}

void assign_enter(EditorState& state, Instant now) {
    // CLEAR leaves the asset selected too, so Enter after it assigns that asset once more.
    if (selected_target(state) != nullptr && state.assign.asset) {
        assign_selected(state);
        return;
    }
    set_status_at(state, "PICK AN ASSET FIRST", now);
}

void assign_selected(EditorState& state) {
    const AssignTarget* target = selected_target(state);
    if (target == nullptr || !state.assign.asset || *state.assign.asset >= state.assign.assets.size()) return;
    const std::string name = state.assign.assets[*state.assign.asset].name;
    const std::string label = target_label(*target);
    // The file comes first: on failure the copies keep the previous name.
    if (auto error = write_edit(state, assign_edit(*target, name))) {
        set_status(state, format("ASSIGN FAILED: {}", *error));
        return;
    }
    // Mirrored before the read because `follow_file` changes nothing without a read hook or when
    // the read fails; the copies then still show the new name.
    apply_assignment(state, *target, name);
    follow_file(state);
    set_status(state, format("ASSIGNED {} = {}", label, name));
}

void clear_selected(EditorState& state) {
    const AssignTarget* target = selected_target(state);
    if (target == nullptr) return;
    if (auto error = write_edit(state, clear_edit(*target))) {
        set_status(state, format("CLEAR FAILED: {}", *error));
        return;
    }
    apply_assignment(state, *target, std::nullopt);
    follow_file(state);
    set_status(state, format("CLEARED {}", target_label(*target)));
}

AssignEdit assign_edit(const AssignTarget& target, std::optional<std::string> name) {
    if (const auto* slot = std::get_if<Slot>(&target)) return AssignSlotEdit{*slot, std::move(name)};
    auto [table, key] = look_key(std::get<LookTarget>(target));
    // Every name goes through the TOML string writer, whatever characters it holds.
    return AssignKeyEdit{toml::string_literal(name.value_or("")), std::move(table), std::move(key)};
}

AssignEdit clear_edit(const AssignTarget& target) { return assign_edit(target, std::nullopt); }

void apply_assignment(EditorState& state, const AssignTarget& target, std::optional<std::string> name) {
    if (const auto* slot = std::get_if<Slot>(&target)) {
        state.assignments.set_slot(*slot, std::move(name));
        return;
    }
    auto* field = look_field(state.config, std::get<LookTarget>(target));
    // For a look, a name of nothing but whitespace counts as none, while any other name is stored
    // untrimmed. Slot names skip this test.
    if (name && !text::trim(*name).empty()) {
        *field = std::move(name);
    } else {
        field->reset();
    }
}

std::optional<std::string> target_name(const EditorState& state, const AssignTarget& target) {
    if (const auto* slot = std::get_if<Slot>(&target)) {
        for (const auto& entry : state.assignments.entries()) {
            // Slots are matched by their key. A slot with no entry and an entry with no name both
            // give none, which the header shows as the label alone.
            if (entry.key == slot->key())
                return entry.name ? std::optional<std::string>(*entry.name) : std::nullopt;
        }
        return std::nullopt;
    }
    return *look_field(state.config, std::get<LookTarget>(target));
}

std::string assign_header(const EditorState& state, std::int64_t width) {
    const AssignTarget* target = selected_target(state);
    if (target == nullptr) return "ASSIGN";
    const std::string label = target_label(*target);
    const auto name = target_name(state, *target);
    std::string header = name ? format("ASSIGN: {} = {}", label, *name) : format("ASSIGN: {}", label);
    // The sign is tested first because a negative width cast to unsigned becomes huge (-1 turns
    // into 18446744073709551615) and the full header would seem to fit. The short fallback is
    // returned without being measured.
    if (width < 0 || block_text_width(header) > static_cast<std::uint64_t>(width)) return "ASSIGN";
    return header;
}

void write_config_edit(EditorState& state) {
    if (!state.config_edit) return;
    // Moving the value out leaves the optional engaged, so it is reset before the write. A failed
    // edit is thus reported once and not tried again on the next call.
    const AssignEdit edit = std::move(*state.config_edit);
    state.config_edit.reset();
    if (auto error = write_edit(state, edit)) {
        set_status(state, format("ASSIGN FAILED: {}", *error));
        return;
    }
    // Nothing is mirrored on this path, so the copies change here only when the read succeeds.
    follow_file(state);
}

}  // namespace zembrio::editor
