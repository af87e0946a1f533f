#include "src/daemon/chord_matcher.hpp"

#include <algorithm>

#include "core/util/format.hpp"
#include "core/util/text.hpp"

namespace zembrio::hotkey {
namespace {

bool contains(const std::vector<Key>& keys, const Key& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool holds_escape(const ChordSpec& spec) {
    return std::any_of(spec.keys.begin(), spec.keys.end(),
                       [](const Key& k) { return std::holds_alternative<Key::Escape>(k.value); });
}

}  // namespace

std::array<VkEntry, 256> build_vk_table() {
    std::array<VkEntry, 256> table;
    table.fill(Key{Key::Other{}});
    for (unsigned vk : {0x10u, 0xA0u, 0xA1u}) table[vk] = Modifier::Shift;
    for (unsigned vk : {0x11u, 0xA2u, 0xA3u}) table[vk] = Modifier::Ctrl;
    for (unsigned vk : {0x12u, 0xA4u, 0xA5u}) table[vk] = Modifier::Alt;
    for (unsigned vk : {0x5Bu, 0x5Cu}) table[vk] = Modifier::Super;
    table[0x20] = Key{Key::Space{}};
    table[0x1B] = Key{Key::Escape{}};
    for (unsigned vk = 0x30; vk <= 0x39; ++vk)
        table[vk] = Key{Key::Char{static_cast<char32_t>(U'0' + (vk - 0x30))}};
    for (unsigned vk = 0x41; vk <= 0x5A; ++vk)
        table[vk] = Key{Key::Char{static_cast<char32_t>(U'a' + (vk - 0x41))}};
    return table;
}

const std::array<VkEntry, 256>& vk_table() {
    static const std::array<VkEntry, 256> table = build_vk_table();
    return table;
}

std::expected<std::vector<ChordMatcher>, ChordSpecError> build_matchers(
    const std::vector<Binding>& bindings) {
    std::vector<ChordMatcher> matchers;
    for (const auto& binding : bindings) {
        if (text::trim(binding.chord).empty()) continue;
        auto spec = parse_chord(binding.chord);
        if (!spec) return std::unexpected(spec.error());
        if (holds_escape(*spec))
            return std::unexpected(ChordSpecError{ChordSpecError::ReservedEscape{binding.chord}});
        ChordMatcher m;
        m.chord = std::move(*spec);
        m.action = binding.action;
        matchers.push_back(std::move(m));
    }
    return matchers;
}

std::optional<HotkeyAction> match_key_event(std::vector<ChordMatcher>& matchers, const Key& key, bool press) {
    if (!press) {
        for (auto& m : matchers) {
            std::erase(m.held_keys, key);
            const bool chord_key_held = std::any_of(m.chord.keys.begin(), m.chord.keys.end(),
                                                    [&](const Key& k) { return contains(m.held_keys, k); });
            if (m.chord.keys.empty() || m.held_keys.empty() || !chord_key_held) m.fired = false;
        }
        return std::nullopt;
    }
    std::optional<HotkeyAction> result;
    for (auto& m : matchers) {
        const bool in_chord = contains(m.chord.keys, key);
        if (!contains(m.held_keys, key)) m.held_keys.push_back(key);
        if (!in_chord || m.fired || m.chord.keys.empty()) continue;
        if (!m.held_modifiers.contains_all(m.chord.modifiers)) continue;
        const bool all_held = std::all_of(m.chord.keys.begin(), m.chord.keys.end(),
                                          [&](const Key& k) { return contains(m.held_keys, k); });
        if (!all_held) continue;
        m.fired = true;
        if (!result) result = m.action;
    }
    return result;
}

std::optional<HotkeyAction> handle_vk_event(std::vector<ChordMatcher>& matchers, std::uint32_t vk,
                                            bool press) {
    if (vk > 255) return std::nullopt;
    const VkEntry& entry = vk_table()[vk];
    if (const auto* modifier = std::get_if<Modifier>(&entry)) {
        for (auto& m : matchers) {
            if (press)
                m.held_modifiers.insert(*modifier);
            else
                m.held_modifiers.erase(*modifier);
        }
        return std::nullopt;
    }
    return match_key_event(matchers, std::get<Key>(entry), press);
}

std::string to_string(const HotkeyError& e) {
    struct Render {
        std::string operator()(const HotkeyError::Spec& s) const {
            return format("bad hotkey spec: {}", to_string(s.error));
        }
        std::string operator()(const HotkeyError::Backend& s) const {
            return format("hotkey backend: {}", s.text);
        }
        std::string operator()(const HotkeyError::Unsupported& s) const {
            return format("hotkey unsupported: {}", s.text);
        }
        std::string operator()(const HotkeyError::ListenerExited&) const {
            return "hotkey listener thread exited";
        }
    };
    return std::visit(Render{}, e.value);
}

}  // namespace zembrio::hotkey
