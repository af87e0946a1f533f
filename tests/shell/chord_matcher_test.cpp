#include "src/daemon/chord_matcher.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zembrio::hotkey {
namespace {

constexpr std::uint32_t kShift = 0xA0, kRShift = 0xA1, kCtrl = 0xA2, kLWin = 0x5B, kRWin = 0x5C;
constexpr std::uint32_t kSpace = 0x20, kZ = 'Z', kE = 'E', kX = 'X', kD = 'D', kF5 = 0x74;
constexpr std::uint32_t kSlash = 0xBF;  // VK_OEM_2

using Action = std::optional<HotkeyAction>;
constexpr Action kNone = std::nullopt;
constexpr Action kParade = HotkeyAction::Parade;
constexpr Action kEditor = HotkeyAction::Editor;

struct Event {
    std::uint32_t vk;
    bool press;
    Action expected;
};
Event down(std::uint32_t vk, Action a = kNone) { return {vk, true, a}; }
Event up(std::uint32_t vk) { return {vk, false, kNone}; }

std::vector<ChordMatcher> matchers(std::vector<Binding> bindings) {
    auto m = build_matchers(bindings);
    EXPECT_TRUE(m.has_value());
    return m ? std::move(*m) : std::vector<ChordMatcher>{};
}

void play(std::vector<ChordMatcher>& ms, const std::vector<Event>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(handle_vk_event(ms, events[i].vk, events[i].press), events[i].expected);
    }
}

struct Scenario {
    const char* name;
    const char* chord;
    std::vector<Event> events;
};

TEST(ChordMatcher, FiresOnceOnThePressOfTheLastKey) {
    const Scenario scenarios[] = {
        {"in order", "Z+E+Shift+Space", {down(kZ), down(kE), down(kShift), down(kSpace, kParade)}},
        {"modifier last completes nothing",
         "Z+E+Shift+Space",
         {down(kZ), down(kE), down(kSpace), down(kShift)}},
        {"key repeat sends one action",
         "Z+E+Shift+Space",
         {down(kShift), down(kZ), down(kE), down(kSpace, kParade), down(kSpace), down(kSpace)}},
        {"releasing Space alone does not re-arm",
         "Z+E+Shift+Space",
         {down(kShift), down(kZ), down(kE), down(kSpace, kParade), up(kSpace), down(kSpace)}},
        {"all chord keys released re-arms",
         "Z+E+Shift+Space",
         {down(kShift), down(kZ), down(kE), down(kSpace, kParade), up(kSpace), up(kZ), up(kE), down(kZ),
          down(kE), down(kSpace, kParade)}},
        {"re-arms while a foreign key stays held",
         "Z+E+Shift+Space",
         {down(kX), down(kShift), down(kZ), down(kE), down(kSpace, kParade), up(kSpace), up(kZ), up(kE),
          down(kZ), down(kE), down(kSpace, kParade)}},
        {"Shift alone never re-arms",
         "Z+E+Shift+Space",
         {down(kShift), down(kZ), down(kE), down(kSpace, kParade), up(kShift), down(kShift), up(kSpace),
          down(kSpace)}},
        {"a released modifier is missing afterwards",
         "Z+E+Shift+Space",
         {down(kShift), up(kShift), down(kZ), down(kE), down(kSpace)}},
        {"extra keys and modifiers do not matter",
         "Z+E+Shift+Space",
         {down(kX), down(kCtrl), down(kZ), down(kE), down(kShift), down(kSpace, kParade)}},
        {"right Shift is Shift",
         "Z+E+Shift+Space",
         {down(kRShift), down(kZ), down(kE), down(kSpace, kParade)}},
        {"left Windows key is Super", "Win+Z", {down(kLWin), down(kZ, kParade)}},
        {"right Windows key is Super", "Super+Z", {down(kRWin), down(kZ, kParade)}},
        {"digits fire", "Ctrl+1", {down(kCtrl), down('1', kParade)}},
        {"function keys are not in the key table", "F5", {down(kF5), down(kF5)}},
        {"punctuation is not in the key table", "Ctrl+/", {down(kCtrl), down(kSlash)}},
        {"a chord without keys never fires", "Ctrl+Shift", {down(kCtrl), down(kShift), down(kZ)}},
        {"codes above 255 are ignored", "Z", {down(0x15A), down(kZ, kParade)}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        auto ms = matchers({{s.chord, HotkeyAction::Parade}});
        play(ms, s.events);
    }
}

TEST(ChordMatcher, FirstBindingWinsWhenTwoChordsComplete) {
    auto ms = matchers({{"Ctrl+Shift+D", HotkeyAction::Parade}, {"ctrl+shift+d", HotkeyAction::Editor}});
    play(ms, {down(kCtrl), down(kShift), down(kD, kParade)});
    EXPECT_TRUE(ms[0].fired);
    EXPECT_TRUE(ms[1].fired);
    play(ms, {up(kD), down(kD, kParade)});  // both re-armed together
}

TEST(ChordMatcher, EachChordSendsItsOwnAction) {
    auto ms = matchers({{"Z+E+Shift+Space", HotkeyAction::Parade}, {"Ctrl+Shift+D", HotkeyAction::Editor}});
    play(ms, {down(kCtrl), down(kShift), down(kD, kEditor), up(kD), up(kCtrl), down(kZ), down(kE),
              down(kSpace, kParade)});
}

TEST(ChordMatcher, BuildingSkipsBlankBindingsAndRefusesEsc) {
    auto built = build_matchers({{"Z+Space", HotkeyAction::Parade}, {"  ", HotkeyAction::Editor}});
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ((*built)[0].action, HotkeyAction::Parade);

    // The editor chord is refused like the parade chord, carrying its own text.
    auto esc = build_matchers({{"Z+Space", HotkeyAction::Parade}, {" Esc+D", HotkeyAction::Editor}});
    ASSERT_FALSE(esc.has_value());
    EXPECT_EQ(esc.error(), ChordSpecError{ChordSpecError::ReservedEscape{" Esc+D"}});

    auto bad = build_matchers({{"Hyper+Z", HotkeyAction::Parade}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), ChordSpecError{ChordSpecError::UnknownToken{"Hyper"}});
}

TEST(ChordMatcher, KeyTable) {
    const auto& t = vk_table();
    EXPECT_EQ(t[0x10], VkEntry{Modifier::Shift});
    EXPECT_EQ(t[0xA3], VkEntry{Modifier::Ctrl});
    EXPECT_EQ(t[0x12], VkEntry{Modifier::Alt});
    EXPECT_EQ(t[0xA5], VkEntry{Modifier::Alt});
    EXPECT_EQ(t[0x5C], VkEntry{Modifier::Super});
    EXPECT_EQ(t[0x1B], VkEntry{Key{Key::Escape{}}});
    EXPECT_EQ(t[0x30], VkEntry{Key{Key::Char{U'0'}}});
    EXPECT_EQ(t[0x39], VkEntry{Key{Key::Char{U'9'}}});
    EXPECT_EQ(t[0x41], VkEntry{Key{Key::Char{U'a'}}});
    EXPECT_EQ(t[0x5A], VkEntry{Key{Key::Char{U'z'}}});
    for (unsigned vk : {0x00u, 0x2Fu, 0x3Au, 0x40u, 0x5Du, 0x60u, 0x70u, 0x87u, 0xBFu, 0xFFu})
        EXPECT_EQ(t[vk], VkEntry{Key{Key::Other{}}}) << vk;
}

TEST(ChordMatcher, ErrorTexts) {
    using E = HotkeyError;
    EXPECT_EQ(to_string(E{E::Spec{{ChordSpecError::Empty{}}}}), "bad hotkey spec: chord spec is empty");
    EXPECT_EQ(to_string(E{E::Backend{"no threads"}}), "hotkey backend: no threads");
    EXPECT_EQ(to_string(E{E::Unsupported{"refused"}}), "hotkey unsupported: refused");
    EXPECT_EQ(to_string(E{E::ListenerExited{}}), "hotkey listener thread exited");
}

}  // namespace
}  // namespace zembrio::hotkey
