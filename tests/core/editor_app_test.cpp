// The event handler: presses and Enter in every mode, the key ladder, the wheel's
// rounding and the pointer drags, driven with plain event records.
#include "core/editor/app.hpp"

#include <gtest/gtest.h>

#include "core/editor/assign.hpp"
#include "core/editor/note_strip.hpp"
#include "core/editor/settings_panel.hpp"
#include "tests/core/editor_test_support.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio::editor {
namespace {

using namespace test;
using zembrio::test::clear_trace;
using zembrio::test::trace_lines;

struct App : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    std::shared_ptr<std::vector<std::string>> writes = std::make_shared<std::vector<std::string>>();
    EditorApp app = [&] {
        EditorApp a{new_state(Config::defaults(), clock.clock())};
        a.state.hooks = fake_hooks(lib);
        a.state.hooks.set_key = [w = writes](std::string_view t, std::string_view k,
                                             std::string_view l) -> std::optional<std::string> {
            w->push_back(std::string(t) + "." + std::string(k) + "=" + std::string(l));
            return std::nullopt;
        };
        a.handle(event::Resized{1344, 600});
        return a;
    }();

    void click(std::int64_t x, std::int64_t y) {
        app.handle(event::PointerMoved{static_cast<double>(x), static_cast<double>(y)});
        app.handle(event::Button{MouseButton::Left, true});
        app.handle(event::Button{MouseButton::Left, false});
    }
    void key(KeyCode code, std::string text = "") { app.handle(event::Key{code, std::move(text), false}); }
    void type_chars(std::string_view text) {
        for (const char c : text) key(KeyCode::Character, std::string(1, c));
    }
    char32_t canvas(std::uint64_t c, std::uint64_t r) const { return app.state.canvas.chars[r * 150 + c]; }
};

TEST_F(App, OpenDropdownSwallowsThePressOutsideIt) {
    click(130, 10);  // the size header
    EXPECT_EQ(app.state.open_dropdown, 1u);
    click(400, 300);  // the canvas: closes, paints nothing
    EXPECT_FALSE(app.state.open_dropdown);
    EXPECT_EQ(canvas(25, 8), U' ');
    click(400, 300);
    EXPECT_EQ(canvas(25, 8), U'x');
    click(130, 10);
    click(5, 5);  // another enabled header switches
    EXPECT_EQ(app.state.open_dropdown, 0u);
    click(5, 5);  // its own header closes it
    EXPECT_FALSE(app.state.open_dropdown);
    click(5, 5);
    click(10, 90 + 50 * 2);  // GRS
    EXPECT_EQ(app.state.kind, AssetKind::Grass);
    click(5, 5);
    click(130, 10);  // a disabled header only closes
    EXPECT_FALSE(app.state.open_dropdown);
    click(5, 5);
    click(900, 10);  // ASSIGN is never swallowed
    EXPECT_EQ(app.state.mode, EditorMode::ASSIGN);
}

TEST_F(App, PaintingDragsAStroke) {
    app.handle(event::PointerMoved{16, 96});
    app.handle(event::Button{MouseButton::Left, true});
    app.handle(event::PointerMoved{32, 96});
    app.handle(event::PointerMoved{48, 96});
    app.handle(event::Button{MouseButton::Left, false});
    app.handle(event::PointerMoved{64, 96});  // released: no paint
    EXPECT_EQ(canvas(1, 0), U'x');
    EXPECT_EQ(canvas(3, 0), U'x');
    EXPECT_EQ(canvas(4, 0), U' ');
    app.handle(event::ModifiersChanged{{false, true}});
    key(KeyCode::Character, "z");
    EXPECT_EQ(app.state.status, "UNDONE");
    EXPECT_EQ(canvas(1, 0), U' ');
    app.handle(event::Button{MouseButton::Right, true});  // other buttons do nothing
    EXPECT_EQ(canvas(4, 0), U' ');
}

TEST_F(App, EscapeLadder) {
    key(KeyCode::F1);
    ASSERT_EQ(app.state.mode, EditorMode::CFG);
    click(300, 96 + 24 * 16);  // MESSAGE? beyond 15 lines: nothing
    app.state.cfg.cursor = 15;
    key(KeyCode::Enter);  // starts typing MESSAGE
    key(KeyCode::Character, "h");
    key(KeyCode::Character, "i");
    key(KeyCode::Escape);  // commits
    EXPECT_EQ(writes->back(), "message.text=\"hi\"");
    key(KeyCode::Escape);
    EXPECT_EQ(app.state.mode, EditorMode::DRAW);
    app.state.offered_draft = "sprite-1";
    key(KeyCode::Escape);
    EXPECT_FALSE(app.state.offered_draft);
    EXPECT_FALSE(app.exiting);
    key(KeyCode::Escape);
    EXPECT_TRUE(app.exiting);
}

TEST_F(App, CfgKeysStepAndStartTyping) {
    key(KeyCode::F1);
    key(KeyCode::ArrowDown);
    key(KeyCode::ArrowRight);  // FPS CAP 30 → 35
    EXPECT_EQ(writes->back(), ".fps_cap=35");
    app.state.cfg.cursor = 3;  // EXIT HINT: no step, typing starts
    key(KeyCode::ArrowLeft);
    EXPECT_EQ(app.state.cfg.typing_row, 3u);
    key(KeyCode::F4);  // leaving by key drops the typed text
    EXPECT_FALSE(app.state.cfg.typing_row);
    EXPECT_EQ(writes->size(), 1u);
}

TEST_F(App, TextRowPresses) {
    key(KeyCode::F1);
    const std::int64_t exit_hint = 96 + 24 + 24 * 3 + 12;
    const std::int64_t message = 96 + 24 + 24 * 14 + 12;  // PENDULUM PERIOD: a slider
    click(300, exit_hint);
    key(KeyCode::Enter);  // right after the press: the empty text is written
    EXPECT_EQ(writes->back(), ".exit_hint=\"\"");
    click(300, exit_hint);
    type_chars("ab");
    app.state.cfg.cursor = 3;
    click(300, 96 + 24 + 24 * 3 + 12);  // the same text row again: typing restarts, nothing written
    EXPECT_EQ(writes->size(), 1u);
    type_chars("cd");
    click(300, message);  // anything else writes the typed text first, then acts
    EXPECT_EQ((*writes)[1], ".exit_hint=\"cd\"");
    EXPECT_EQ(writes->back().substr(0, 26), "balloons.pendulum_period=0");
}

TEST_F(App, WheelRounding) {
    app.state.scroll_y = 5;
    app.handle(event::PointerMoved{100, 200});
    app.handle(event::Wheel{0, 7, true});  // 7 / 24 rounds to 0
    EXPECT_EQ(app.state.scroll_y, 5u);
    app.handle(event::Wheel{0, 12, true});  // 0.5 rounds away from zero: one step up
    EXPECT_EQ(app.state.scroll_y, 4u);
    app.handle(event::Wheel{0, -2.9, false});  // lines truncate: two down
    EXPECT_EQ(app.state.scroll_y, 6u);
    app.handle(event::Wheel{8, 50, true});  // 8 / 16 is one step sideways; the vertical part is ignored
    EXPECT_EQ(app.state.scroll_x, 1u);
    EXPECT_EQ(app.state.scroll_y, 6u);
    app.handle(event::PointerMoved{1320, 200});  // over the side strip
    app.handle(event::Wheel{0, -100, false});
    EXPECT_EQ(app.state.side_scroll, 28u - 16u);
}

TEST_F(App, EnterPerMode) {
    app.state.offered_draft = "sprite-1";
    key(KeyCode::Enter);  // no drafts folder in this app
    EXPECT_FALSE(app.state.offered_draft);
    EXPECT_EQ(app.state.status, "NO DRAFT FOLDER");
    key(KeyCode::F2);
    key(KeyCode::Enter);
    EXPECT_EQ(app.state.status, "PICK AN ASSET FIRST");
    EXPECT_TRUE(lib->edits.empty());
    key(KeyCode::F3);
    app.state.trk.track_name = "";
    key(KeyCode::Enter);
    EXPECT_EQ(app.state.status, "TRACK NAME INVALID");
    click(1200, 10);  // SAVE
    EXPECT_EQ(app.state.status, "SAVE FAILED: TRACK NAME INVALID");
    EXPECT_FALSE(app.state.trk.track_request);
}

TEST_F(App, SliderPressAndDragCommit) {
    key(KeyCode::F1);
    click(288 + 288, 144);  // FPS CAP at the slider's far end
    EXPECT_EQ(writes->back(), ".fps_cap=120");
    app.handle(event::PointerMoved{288, 144});
    app.handle(event::Button{MouseButton::Left, true});
    EXPECT_EQ(writes->back(), ".fps_cap=5");
    app.handle(event::PointerMoved{100, 300});  // dragging keeps committing, clamped
    EXPECT_EQ(writes->back(), ".fps_cap=5");
    app.handle(event::PointerMoved{700, 300});
    EXPECT_EQ(writes->back(), ".fps_cap=120");
    app.handle(event::Button{MouseButton::Left, false});
    const auto n = writes->size();
    app.handle(event::PointerMoved{300, 300});
    EXPECT_EQ(writes->size(), n);
}

// Every close (Escape in DRAW, Alt+F4, the chord's close request) is the one close: a
// setting being typed is written before the close's own duties run, also when nothing
// reached the text yet; a value that cannot be written has its failure line, a warning,
// and the close goes on.
TEST_F(App, ClosingWritesTheSettingBeingTyped) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // typed into MESSAGE
        std::optional<std::string> refusal;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"typed", {"h", "i"}, std::nullopt, "message.text=\"hi\""},
        {"started, nothing typed", {}, std::nullopt, "message.text=\"\""},
        {"refused", {"h", "i"}, "io error at c.toml: locked", "message.text=\"hi\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorApp a{new_state(Config::defaults(), clock.clock())};
        a.state.hooks = fake_hooks(lib);
        std::vector<std::string> order;
        a.state.hooks.set_key = [&](std::string_view t, std::string_view k, std::string_view l) {
            order.push_back(std::string(t) + "." + std::string(k) + "=" + std::string(l));
            return c.refusal;
        };
        a.presenter.close = [&](EditorState& s) {
            order.push_back("close");
            EXPECT_FALSE(s.cfg.typing_row);  // typing has ended before the close's own steps
        };
        a.handle(event::Resized{1344, 600});
        a.handle(event::Key{KeyCode::F1});
        a.state.cfg.cursor = 15;  // MESSAGE
        a.handle(event::Key{KeyCode::Enter});
        for (const std::string& k : c.keys) a.handle(event::Key{KeyCode::Character, k});
        clear_trace();
        a.handle(event::CloseRequested{});
        EXPECT_EQ(order, (std::vector<std::string>{c.written, "close"}));
        EXPECT_TRUE(a.exiting);
        if (c.refusal) {
            EXPECT_EQ(a.state.status, "SAVE FAILED: " + *c.refusal);
            EXPECT_EQ(a.state.config.message.text, "");
            EXPECT_EQ(trace_lines(), std::vector<std::string>{
                                         "WARN editor: MESSAGE was not written at close: " + *c.refusal});
        } else {
            EXPECT_EQ(a.state.config.message.text, c.keys.empty() ? "" : "hi");
            EXPECT_TRUE(trace_lines().empty());
        }
    }
    // Not typing: a close writes nothing.
    key(KeyCode::F1);
    app.handle(event::CloseRequested{});
    EXPECT_TRUE(writes->empty());
    EXPECT_TRUE(app.exiting);
}

// Control with a letter other than Z and Y is no typing, in a settings text or a name: the
// editor chord (Ctrl+Shift+D by default) reaches the window before its close request.
TEST_F(App, AControlLetterTypesNothing) {
    const auto chord = [&] {
        app.handle(event::ModifiersChanged{{true, true}});
        key(KeyCode::Character, "D");
        app.handle(event::ModifiersChanged{{false, false}});
    };
    type_chars("ab");
    chord();
    EXPECT_EQ(app.state.name, "ab");
    key(KeyCode::F1);
    app.state.cfg.cursor = 15;  // MESSAGE
    key(KeyCode::Enter);
    type_chars("hi");
    chord();
    EXPECT_EQ(app.state.cfg.text_buffer, "hi");
    app.handle(event::CloseRequested{});
    EXPECT_EQ(writes->back(), "message.text=\"hi\"");
}

// A write may wait for the file: its status is stamped when the write has ended, so it is
// shown its whole time from then on (a stamp from before a five-second wait would already
// have expired).
TEST_F(App, StatusOfAWriteIsStampedWhenItEnds) {
    const auto slow = [this](std::optional<std::string> answer) {
        return [this, answer](auto&&...) {
            clock.advance(5s);
            return answer;
        };
    };
    struct Case {
        const char* name;
        std::optional<std::string> refusal;
        std::string status;
    };
    for (const Case& c : std::vector<Case>{{"saved", std::nullopt, "SAVED FPS CAP"},
                                           {"refused", "locked", "SAVE FAILED: locked"}}) {
        SCOPED_TRACE(c.name);
        app.state.hooks.set_key = slow(c.refusal);
        key(KeyCode::F1);
        key(KeyCode::ArrowDown);
        key(KeyCode::ArrowRight);
        EXPECT_EQ(app.state.status, c.status);
        EXPECT_EQ(app.state.status_at, clock.now());
        EXPECT_TRUE(status_shown(app.state, clock.now() + 2s));
        key(KeyCode::Escape);
    }
    // ASSIGN's assign and CLEAR the same way.
    lib->docs[{AssetKind::Sprite, "duck"}] = DrawnAsset{};
    key(KeyCode::F2);
    app.state.hooks.apply_edit = slow(std::nullopt);
    click_asset(app.state, 0);
    EXPECT_EQ(app.state.status, "ASSIGNED BIG 1 = duck");
    EXPECT_EQ(app.state.status_at, clock.now());
    app.state.hooks.apply_edit = slow("locked");
    clear_selected(app.state);
    EXPECT_EQ(app.state.status, "CLEAR FAILED: locked");
    EXPECT_EQ(app.state.status_at, clock.now());
}

TEST_F(App, FramePresentsBothGrids) {
    std::optional<EditorGrids> shown;
    app.presenter.present = [&](const EditorGrids& g) { shown = g; };
    app.handle(event::Frame{});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->base.cols, 84u);
    EXPECT_EQ(shown->base.rows, 25u);
    EXPECT_EQ(shown->overlay.cols, 224u);
    EXPECT_EQ(shown->overlay.rows, 60u);
}

}  // namespace
}  // namespace zembrio::editor
