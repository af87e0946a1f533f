// ASSIGN mode: pointing the parade's places (the sixteen slots, the grass tile and the
// two decorations) at drawn assets. The editor keeps its own copies of what the file
// holds and writes each choice at once through the apply-edit hook; after a write the
// copies are read from the file again, so they show what other processes wrote too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/config.hpp"
#include "core/config_error.hpp"
#include "core/drawn.hpp"
#include "core/editor/clock.hpp"
#include "core/slots.hpp"

namespace zembrio::editor {

struct EditorState;

// One key of config.toml with its TOML literal.
struct AssignKeyEdit {
    std::string literal;
    std::string table;
    std::string key;
    bool operator==(const AssignKeyEdit&) const = default;
};
// One slot's key of [assignments]: the name it is set to, none removing it. Only that key
// is written, so what other processes put into the table meanwhile stays.
struct AssignSlotEdit {
    Slot slot;
    std::optional<std::string> name;
    bool operator==(const AssignSlotEdit&) const = default;
};
// A look key, or one slot.
using AssignEdit = std::variant<AssignKeyEdit, AssignSlotEdit>;

enum class LookTarget : std::uint8_t { GrassTile, DecoBig, DecoSmall };
using AssignTarget = std::variant<Slot, LookTarget>;

// Big 1, 2, small 1 … 9, balloon 1 … 5, the grass tile, the big and the small decoration.
inline constexpr std::array<AssignTarget, 19> ASSIGN_TARGETS =
    []<std::size_t... I>(std::index_sequence<I...>) {
        // Each element built in place: clang's constant evaluator refuses switching a
        // variant's alternative by assignment.
        return std::array<AssignTarget, 19>{AssignTarget{ALL_SLOTS[I]}..., AssignTarget{LookTarget::GrassTile},
                                            AssignTarget{LookTarget::DecoBig},
                                            AssignTarget{LookTarget::DecoSmall}};
    }(std::make_index_sequence<ALL_SLOTS.size()>{});

// "BIG 1", "SMALL 3" for small 1 (the train's places), "BALLOON 5", "GRASS", "DECO BIG".
std::string target_label(const AssignTarget& target);

// The panel's own state; the copies of the file live in EditorState.
struct AssignPanel {
    std::size_t target = 0;                               // index into ASSIGN_TARGETS
    std::array<std::vector<drawn::DocEntry>, 4> names{};  // by AssetKind
    std::vector<drawn::DocEntry> assets{};                // offered for the selected target
    std::optional<std::size_t> asset{};                   // selected index into `assets`
    std::uint64_t target_scroll = 0;
    std::uint64_t asset_scroll = 0;
};

using ReadConfigHook = std::function<std::expected<Config, ConfigError>()>;

// The configuration through the hook; the defaults without one, or after the warning
// "{label} error: {}" when it fails.
Config config_or_default(const ReadConfigHook& read, std::string_view label);

// F2: lists the four kinds, reads the file, enters ASSIGN.
void open_assign(EditorState& state);
void set_assign_lists(EditorState& state, std::vector<drawn::DocEntry> sprites,
                      std::vector<drawn::DocEntry> balloons, std::vector<drawn::DocEntry> grass,
                      std::vector<drawn::DocEntry> decorations, AssignmentsConfig assignments);
void list_target_assets(EditorState& state);

// A click on a target row; an index beyond the list changes nothing.
void select_target(EditorState& state, std::size_t index);
// A click on an asset row: selects it and assigns it at once.
void click_asset(EditorState& state, std::size_t index);
// Enter in ASSIGN; `now` stamps "PICK AN ASSET FIRST".
void assign_enter(EditorState& state, Instant now);
// Both stamp their status when the write has ended (it may wait for the file).
void assign_selected(EditorState& state);
// The CLEAR button.
void clear_selected(EditorState& state);

// The edit of the target alone: a slot's key, or a look key (CLEAR writes it as "").
AssignEdit assign_edit(const AssignTarget& target, std::optional<std::string> name);
AssignEdit clear_edit(const AssignTarget& target);
// Mirrors a written edit in the editor's copies.
void apply_assignment(EditorState& state, const AssignTarget& target, std::optional<std::string> name);
// The target's current name in the copies.
std::optional<std::string> target_name(const EditorState& state, const AssignTarget& target);
// "ASSIGN: {} = {}", "ASSIGN: {}", or "ASSIGN" when no target is selected or the text
// is wider than `width` block-font cells.
std::string assign_header(const EditorState& state, std::int64_t width);

// Writes the save's queued edit (the frame loop's step): "ASSIGN FAILED: {}" on failure.
// Every written edit is followed by a read of the file into the copies.
void write_config_edit(EditorState& state);

}  // namespace zembrio::editor
