// The drawing editor's ways to config.toml: the editor state never resolves a path, so
// the shell hands it these. Each resolves the configuration folder afresh and goes
// through the checked file writers; a failure comes back as its display text (none on
// success) for the editor's status line. They run on the editor's window thread, so none
// waits longer than window_lock_wait in all, for the file's lock (another process's edit,
// or this process's track worker) and for a rename that another program's open handle
// refuses; a wait that runs out is a failure like any other. (The editor
// reads the file with host::read_config, src/host/config_load.hpp.)
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/config.hpp"
#include "core/editor/assign.hpp"
#include "core/editor/state.hpp"

namespace zembrio::host {

// What the editor's ASSIGN mode writes: one key (grass tile, a decoration) with its
// literal, or one slot's key of [assignments], set or removed in the file as it is under
// the lock.
using AssignKeyEdit = editor::AssignKeyEdit;
using AssignSlotEdit = editor::AssignSlotEdit;
using AssignEdit = editor::AssignEdit;

// Short enough that the window answers its next key at once, long enough for any other
// edit of the file that is not itself stuck.
inline constexpr std::chrono::milliseconds window_lock_wait{250};

// A failure's text names the file and its cause first, for the status line's width.
editor::ConfigWrite set_config_key(std::string_view table, std::string_view key, std::string_view literal);
std::optional<std::string> apply_assign_edit(AssignEdit edit);

// The seed of RANDOMISE: nanoseconds since 1970 kept to their low 64 bits; the process
// id when the clock reads earlier than 1970.
std::uint64_t randomise_seed(std::chrono::system_clock::time_point now, std::uint32_t process_id);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "reset" removes the [[personality]] tables; "randomise" writes fresh ones seeded from
// `clock` (the system clock when empty); anything else gives "unknown action {}".
editor::ConfigWrite personality_action(std::string_view action, const WallClock& clock = {});

}  // namespace zembrio::host
