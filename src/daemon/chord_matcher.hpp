// The chord matcher behind the keyboard hook: per bound chord, the keys and modifiers held
// down, and the rule that fires a chord once on the press of its last key. Pure; the hook
// thread is its only user after the listener starts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/daemon/chord.hpp"

namespace zembrio::hotkey {

// The byte sent per fired chord.
enum class HotkeyAction : std::uint8_t { Parade = 0, Editor = 1 };

// A chord text with its action, as handed to the listener.
struct Binding {
    std::string chord;
    HotkeyAction action;
};

struct ChordMatcher {
    ChordSpec chord;
    std::vector<Key> held_keys;  // a set: every non-modifier key down, in the chord or not
    ModifierSet held_modifiers;
    bool fired = false;
    HotkeyAction action = HotkeyAction::Parade;

    void clear_held() {
        held_keys.clear();
        held_modifiers.clear();
        fired = false;
    }
};

// What a virtual-key code means to the matchers.
using VkEntry = std::variant<Modifier, Key>;

std::array<VkEntry, 256> build_vk_table();
// The table, built once on first use.
const std::array<VkEntry, 256>& vk_table();

// Parses every binding (skipping blank ones) and refuses chords that bind Esc.
std::expected<std::vector<ChordMatcher>, ChordSpecError> build_matchers(const std::vector<Binding>& bindings);

// A key press or release: the action of the first matcher that fires, if any.
std::optional<HotkeyAction> match_key_event(std::vector<ChordMatcher>& matchers, const Key& key, bool press);

// One key event by virtual-key code (0 to 255): modifiers update every matcher's held
// modifiers and never fire; other keys go through `match_key_event`.
std::optional<HotkeyAction> handle_vk_event(std::vector<ChordMatcher>& matchers, std::uint32_t vk,
                                            bool press);

struct HotkeyError {
    struct Spec {
        ChordSpecError error;
    };
    struct Backend {
        std::string text;
    };
    struct Unsupported {
        std::string text;
    };
    struct ListenerExited {};

    std::variant<Spec, Backend, Unsupported, ListenerExited> value;
};

std::string to_string(const HotkeyError& e);

}  // namespace zembrio::hotkey
