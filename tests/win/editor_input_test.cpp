/*
 * Checks `editor_event`, which turns one window-layer event and a Control flag into an optional
 * editor event, empty when the editor has nothing to act on. The first three tests look at the
 * translated event itself. The last two pass it on to a fresh `EditorApp` and check the scroll
 * position, typed text and status that result. There the flag is read from the app's own modifiers
 * before each event, so a modifier change must be handled before the key or wheel turn it is meant
 * to affect.
 */
#include "src/editor/editor_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/config.hpp"

namespace zembrio::editor_window {
namespace {

using editor::KeyCode;

// Builds a key event and leaves `pressed` at its default; the release test clears that field
// itself. `text` is optional because a key may type nothing, which differs here from `character`,
// the layout's letter for the key.
platform::event::Key key(std::uint32_t vk, std::string character, std::optional<std::string> text,
                         bool named = false, bool repeat = false) {
    platform::event::Key k;
    k.virtual_key = vk;
    // All named keys get the same name, `Other`, so an expected code such as ArrowLeft cannot come
    // from the name and has to follow from the virtual key.
    k.named = named ? std::optional(popup::NamedKey::Other) : std::nullopt;
    k.character = std::move(character);
    k.text = std::move(text);
    k.repeat = repeat;
    return k;
}

// Records a failure when the event is missing or of another kind, then returns a default key, so
// the caller can go on comparing fields without reading an empty optional or the wrong
// alternative.
editor::event::Key as_key(const std::optional<editor::EditorEvent>& e) {
    EXPECT_TRUE(e && std::holds_alternative<editor::event::Key>(*e));
    return e && std::holds_alternative<editor::event::Key>(*e) ? std::get<editor::event::Key>(*e)
                                                                : editor::event::Key{};
}

TEST(EditorInput, KeysBecomeTheHandlersCodesAndText) {
    struct Case {
        platform::event::Key in;
        bool control;
        KeyCode code;
        std::string text;
    };
    // Without Control the expected text is what the key typed, and no typed text becomes an empty
    // string. With Control it is `character` in its own case: 'Y' with "Y" and 0x19 gives "Y". Tab
    // and Delete have no code of their own and come out as Other, yet Tab keeps its "\t".
    const Case cases[] = {
        {key('A', "a", "a"), false, KeyCode::Character, "a"},
        // Ctrl+Z: the logical letter, not the control character 0x1A it typed.
        {key('Z', "z", "\x1a"), true, KeyCode::Character, "z"},
        // AZERTY: the key in the QWERTY W place gives "z".
        {key('W', "z", "\x1a"), true, KeyCode::Character, "z"},
        {key('Y', "Y", "\x19"), true, KeyCode::Character, "Y"},
        {key(0xDE, "", std::nullopt), false, KeyCode::Character, ""},  // a dead key
        {key(VK_RETURN, "", "\r", true), false, KeyCode::Enter, "\r"},
        {key(VK_ESCAPE, "", std::nullopt, true), false, KeyCode::Escape, ""},
        {key(VK_BACK, "", "\b", true), false, KeyCode::Backspace, "\b"},
        {key(VK_SPACE, "", " ", true), false, KeyCode::Space, " "},
        {key(VK_LEFT, "", std::nullopt, true), false, KeyCode::ArrowLeft, ""},
        {key(VK_RIGHT, "", std::nullopt, true), false, KeyCode::ArrowRight, ""},
        {key(VK_UP, "", std::nullopt, true), false, KeyCode::ArrowUp, ""},
        {key(VK_DOWN, "", std::nullopt, true), false, KeyCode::ArrowDown, ""},
        {key(VK_PRIOR, "", std::nullopt, true), false, KeyCode::PageUp, ""},
        {key(VK_NEXT, "", std::nullopt, true), false, KeyCode::PageDown, ""},
        {key(VK_F1, "", std::nullopt, true), false, KeyCode::F1, ""},
        {key(VK_F2, "", std::nullopt, true), false, KeyCode::F2, ""},
        {key(VK_F3, "", std::nullopt, true), false, KeyCode::F3, ""},
        {key(VK_F4, "", std::nullopt, true), false, KeyCode::F4, ""},
        {key(VK_TAB, "", "\t", true), false, KeyCode::Other, "\t"},
        {key(VK_DELETE, "", std::nullopt, true), false, KeyCode::Other, ""},
    };
    for (const Case& c : cases) {
        const editor::event::Key k = as_key(editor_event(c.in, c.control));
        // The virtual key is printed in decimal to tell which row failed.
        EXPECT_EQ(k.code, c.code) << c.in.virtual_key;
        EXPECT_EQ(k.text, c.text) << c.in.virtual_key;
        EXPECT_FALSE(k.repeat);
    }
}

TEST(EditorInput, RepeatsArePressesAndReleasesAreDropped) {
    EXPECT_TRUE(as_key(editor_event(key(VK_DOWN, "", std::nullopt, true, true), false)).repeat);
    // This differs from an ordinary press only in `pressed`, so the empty result can have no other
    // cause.
    auto release = key(VK_DOWN, "", std::nullopt, true);
    release.pressed = false;
    EXPECT_FALSE(editor_event(release, false));
}

TEST(EditorInput, PointerWheelSizeAndCloseCarryOver) {
    using namespace platform::event;
    // A fraction and a negative coordinate show that positions are neither rounded nor clamped to
    // the window.
    const auto moved = editor_event(PointerMoved{12.5, -3}, false);
    ASSERT_TRUE(moved && std::holds_alternative<editor::event::PointerMoved>(*moved));
    EXPECT_EQ(std::get<editor::event::PointerMoved>(*moved).x, 12.5);
    EXPECT_EQ(std::get<editor::event::PointerMoved>(*moved).y, -3);

    // The `false` makes this a release. Unlike a key's release, it must reach the editor.
    const auto right = editor_event(MouseButton{Button::Right, false}, false);
    ASSERT_TRUE(right && std::holds_alternative<editor::event::Button>(*right));
    EXPECT_EQ(std::get<editor::event::Button>(*right).button, editor::MouseButton::Right);
    EXPECT_FALSE(std::get<editor::event::Button>(*right).pressed);

    // A notch towards the user: -1 line, vertical, not pixels.
    const auto wheel = editor_event(Wheel{-1}, false);
    ASSERT_TRUE(wheel && std::holds_alternative<editor::event::Wheel>(*wheel));
    const auto& w = std::get<editor::event::Wheel>(*wheel);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, -1);
    EXPECT_FALSE(w.pixels);

    // The flags are shift, control, alt. Alt has no place in the expected value, so {true, false,
    // true} becomes {true, false}.
    const auto mods = editor_event(ModifiersChanged{{true, false, true}}, false);
    ASSERT_TRUE(mods && std::holds_alternative<editor::event::ModifiersChanged>(*mods));
    EXPECT_EQ(std::get<editor::event::ModifiersChanged>(*mods).modifiers, (editor::Modifiers{true, false}));

    const auto sized = editor_event(Resized{1344, 600}, false);
    ASSERT_TRUE(sized && std::holds_alternative<editor::event::Resized>(*sized));
    EXPECT_EQ(std::get<editor::event::Resized>(*sized).width, 1344u);
    EXPECT_TRUE(std::holds_alternative<editor::event::CloseRequested>(*editor_event(CloseRequested{}, false)));
    // These two concern only the window's own loop and painting, so they translate to nothing.
    EXPECT_FALSE(editor_event(AboutToWait{}, false));
    EXPECT_FALSE(editor_event(RedrawRequested{}, false));
}

// Wheel messages as the window layer reports them, through this translation into the
// editor: DRAW at 1344 x 600 with the pointer on the canvas, both scrolls at 5 (room both
// ways: 82 of 150 columns and 16 of 150 rows are visible).
TEST(EditorInput, WheelTurnsScrollTheCanvasTheirOwnWay) {
    using platform::event::Wheel;
    struct Case {
        const char* what;
        std::vector<platform::Event> in;
        std::uint64_t scroll_x, scroll_y;
    };
    const platform::Event shift = platform::event::ModifiersChanged{{true, false, false}};
    const platform::Event control = platform::event::ModifiersChanged{{false, true, false}};
    // The first wheel number is vertical, the second a tilt. Signs run opposite ways: {1, 0} takes
    // scroll_y from 5 to 4, while {0, 1} takes scroll_x from 5 to 6. Fractions are cut, not
    // rounded: 1.5 moves one step, to 6, where rounding would give 7.
    const Case cases[] = {
        {"a notch away from the user shows earlier rows", {Wheel{1, 0}}, 5, 4},
        {"a notch toward the user shows later rows", {Wheel{-1, 0}}, 5, 6},
        {"two notches at once", {Wheel{-2, 0}}, 5, 7},
        {"tilted right shows later columns", {Wheel{0, 1}}, 6, 5},
        {"tilted left shows earlier columns", {Wheel{0, -1}}, 4, 5},
        {"three notches right", {Wheel{0, 3}}, 8, 5},
        {"Shift does not turn the wheel sideways", {shift, Wheel{1, 0}}, 5, 4},
        {"Control leaves a tilt as it is", {control, Wheel{0, 1}}, 6, 5},
        {"half a notch does nothing", {Wheel{0.5, 0}, Wheel{0, -0.5}}, 5, 5},
        {"a notch and a half is one", {Wheel{0, 1.5}, Wheel{-1.5, 0}}, 6, 6},
    };
    for (const Case& c : cases) {
        // A new app for each case keeps one case's scroll and modifiers out of the next, and its
        // clock stands still.
        editor::EditorApp app{editor::new_state(Config::defaults(), [] { return editor::Instant{}; })};
        app.handle(editor::event::Resized{1344, 600});
        app.handle(editor::event::PointerMoved{400, 300});
        app.state.scroll_x = 5;
        app.state.scroll_y = 5;
        for (const platform::Event& e : c.in) {
            const auto translated = editor_event(e, app.modifiers.control);
            // Even half a notch must translate to an event; it just may not move the canvas.
            ASSERT_TRUE(translated) << c.what;
            app.handle(*translated);
        }
        EXPECT_EQ(app.state.scroll_x, c.scroll_x) << c.what;
        EXPECT_EQ(app.state.scroll_y, c.scroll_y) << c.what;
    }
}

// Keys with their modifiers as the window layer reports them, through this translation and
// the editor's key rules, while MESSAGE is being typed (settings row 15): what the key types
// and whether it undid or redid (nothing was drawn, so "NOTHING TO ..."). AltGr arrives as
// Control with Alt and types the layout's character; only Control without Alt is a shortcut.
TEST(EditorInput, AltGrTypesItsCharacterAndOnlyControlUndoes) {
    struct Case {
        const char* what;
        platform::Modifiers held;  // shift, control, alt
        platform::event::Key in;
        std::string typed;
        // Empty means that the editor shows no status at all, so neither undo nor redo was tried.
        std::optional<std::string> status;
    };
    const platform::Modifiers ctrl{false, true, false}, ctrl_shift{true, true, false};
    const platform::Modifiers altgr{false, true, true}, altgr_shift{true, true, true};
    // `typed` is the whole buffer in UTF-8, so the Polish letter is the two bytes C5 BC. A control
    // code such as 0x1A must never land in it, whether or not Alt is held.
    const Case cases[] = {
        {"Ctrl+Z undoes", ctrl, key('Z', "z", "\x1a"), "", "NOTHING TO UNDO"},
        {"Ctrl+Shift+Z redoes", ctrl_shift, key('Z', "Z", "\x1a"), "", "NOTHING TO REDO"},
        {"Ctrl+Y redoes", ctrl, key('Y', "y", "\x19"), "", "NOTHING TO REDO"},
        {"Ctrl+Q is no typing", ctrl, key('Q', "q", "\x11"), "", std::nullopt},
        {"Polish AltGr+Z types its letter, no undo", altgr, key('Z', "z", "\xc5\xbc"), "\xc5\xbc",
         std::nullopt},
        {"Polish AltGr+Shift+Z, no redo", altgr_shift, key('Z', "Z", "\xc5\xbb"), "\xc5\xbb", std::nullopt},
        {"German AltGr+Q", altgr, key('Q', "q", "@"), "@", std::nullopt},
        {"German AltGr+sharp s", altgr, key(VK_OEM_4, "\xc3\x9f", "\\"), "\\", std::nullopt},
        {"German AltGr+7", altgr, key('7', "7", "{"), "{", std::nullopt},
        {"French AltGr+5", altgr, key('5', "(", "["), "[", std::nullopt},
        {"Ctrl+Alt+Y where the layout gives it nothing", altgr, key('Y', "y", std::nullopt), "",
         std::nullopt},
        {"Ctrl+Alt+Z typing its control code", altgr, key('Z', "z", "\x1a"), "", std::nullopt},
        {"Alt+A", {false, false, true}, key('A', "a", "a"), "a", std::nullopt},
        {"Shift+A", {true, false, false}, key('A', "A", "A"), "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor::EditorApp app{editor::new_state(Config::defaults(), [] { return editor::Instant{}; })};
        // Events that translate to nothing are skipped here, where the wheel test treats them as a
        // failure.
        const auto send = [&](const platform::Event& e) {
            if (const auto translated = editor_event(e, app.modifiers.control)) app.handle(*translated);
        };
        send(platform::event::Resized{1344, 600});
        send(key(VK_F1, "", std::nullopt, true));
        // The cursor is set directly, after F1 and before Enter, because Enter starts typing in
        // the row under it.
        app.state.cfg.cursor = 15;  // MESSAGE
        send(key(VK_RETURN, "", "\r", true));
        // Stops the test if typing did not start, since the key under test would then not reach
        // the text buffer.
        ASSERT_EQ(app.state.cfg.typing_row, std::optional<std::size_t>(15));
        // Sent only now, so that F1 and Enter above arrive with no modifier held.
        send(platform::event::ModifiersChanged{c.held});
        send(c.in);
        EXPECT_EQ(app.state.cfg.text_buffer, c.typed);
        EXPECT_EQ(app.state.status, c.status);
    }
}

}  // namespace
}  // namespace zembrio::editor_window
