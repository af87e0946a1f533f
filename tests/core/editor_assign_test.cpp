// ASSIGN mode: targets, the lists by size class, assigning, clearing, failures and the
// status line.
#include "core/editor/assign.hpp"

#include <gtest/gtest.h>

#include "core/editor/state.hpp"
#include "core/util/format.hpp"
#include "tests/core/editor_test_support.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio::editor {
namespace {

using namespace test;

struct Assign : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    Config file = [] {
        Config c = Config::defaults();
        c.assignments.big_2 = "old";
        c.grass.tile = "moss";
        return c;
    }();
    EditorState s = [&] {
        EditorState st = new_state(Config::defaults(), clock.clock());
        st.hooks = fake_hooks(lib);
        st.hooks.read_config = [this]() -> std::expected<Config, ConfigError> { return file; };
        // The fake file takes each edit as the writer would: one slot, or one look key.
        st.hooks.apply_edit = [this, log = st.hooks.apply_edit](const AssignEdit& edit) {
            auto error = log(edit);
            if (!error) write_into_file(edit);
            return error;
        };
        return st;
    }();

    void write_into_file(const AssignEdit& edit) {
        if (const auto* slot = std::get_if<AssignSlotEdit>(&edit)) {
            file.assignments.set_slot(slot->slot, slot->name);
            return;
        }
        const auto& key = std::get<AssignKeyEdit>(edit);
        const auto one = Config::from_toml_text(format("[{}]\n{} = {}\n", key.table, key.key, key.literal));
        ASSERT_TRUE(one) << key.literal;
        if (key.table == "grass") file.grass.tile = one->grass.tile;
        if (key.key == "big") file.decorations.big = one->decorations.big;
        if (key.key == "small") file.decorations.small = one->decorations.small;
    }

    void add(AssetKind kind, const std::string& name, std::optional<SizeClass> size) {
        lib->docs[{kind, name}] = DrawnAsset{{}, std::nullopt, size, kind};
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& e : s.assign.assets) out.push_back(e.name);
        return out;
    }
};

TEST_F(Assign, TargetsAndLabels) {
    ASSERT_EQ(ASSIGN_TARGETS.size(), 19u);
    std::vector<std::string> labels;
    for (const auto& t : ASSIGN_TARGETS) labels.push_back(target_label(t));
    EXPECT_EQ(labels, (std::vector<std::string>{"BIG 1", "BIG 2", "SMALL 3", "SMALL 4", "SMALL 5", "SMALL 6",
                                                "SMALL 7", "SMALL 8", "SMALL 9", "SMALL 10", "SMALL 11",
                                                "BALLOON 1", "BALLOON 2", "BALLOON 3", "BALLOON 4",
                                                "BALLOON 5", "GRASS", "DECO BIG", "DECO SMALL"}));
    EXPECT_EQ(std::get<Slot>(ASSIGN_TARGETS[10]).key(), "small_9");
}

TEST_F(Assign, ListsFilterBySizeClass) {
    add(AssetKind::Sprite, "a-big", SizeClass::Big);
    add(AssetKind::Sprite, "b-any", std::nullopt);
    add(AssetKind::Sprite, "c-small", SizeClass::Small);
    add(AssetKind::Balloon, "moon", std::nullopt);
    add(AssetKind::Balloon, "sun", SizeClass::Small);
    add(AssetKind::Grass, "moss", SizeClass::Big);
    add(AssetKind::Decoration, "tree", SizeClass::Big);
    add(AssetKind::Decoration, "bush", std::nullopt);
    s.open_dropdown = 3;
    open_assign(s);
    EXPECT_EQ(s.mode, EditorMode::ASSIGN);
    EXPECT_EQ(s.open_dropdown, std::nullopt);
    EXPECT_EQ(s.assignments.big_2, "old");
    EXPECT_EQ(s.config.grass.tile, "moss");
    struct Case {
        std::size_t target;
        std::vector<std::string> names;
    };
    for (const Case& c :
         {Case{0, {"a-big", "b-any"}}, Case{5, {"b-any", "c-small"}}, Case{12, {"moon", "sun"}},
          Case{16, {"moss"}}, Case{17, {"bush", "tree"}}, Case{18, {"bush"}}, Case{19, {"bush"}}}) {
        select_target(s, c.target);
        EXPECT_EQ(shown(), c.names) << c.target;
    }
    EXPECT_EQ(s.assign.target, 18u);  // the index beyond the list changed nothing
}

TEST_F(Assign, OneClickSelectsAndAssigns) {
    add(AssetKind::Sprite, "hero", SizeClass::Big);
    open_assign(s);
    assign_enter(s, clock.now());
    EXPECT_EQ(s.status, "PICK AN ASSET FIRST");
    click_asset(s, 0);
    EXPECT_EQ(s.status, "ASSIGNED BIG 1 = hero");
    // Only the slot's key is written, not the table as the editor holds it.
    ASSERT_EQ(lib->edits.size(), 1u);
    EXPECT_EQ(lib->edits[0], AssignEdit(AssignSlotEdit{Slot{SlotKind::Big, 1}, "hero"}));
    AssignmentsConfig want;
    want.big_1 = "hero";
    want.big_2 = "old";
    EXPECT_EQ(s.assignments, want);
    click_asset(s, 1);  // no such row
    EXPECT_EQ(lib->edits.size(), 1u);

    // A slot's clear removes that slot's key alone.
    select_target(s, 1);
    clear_selected(s);
    EXPECT_EQ(s.status, "CLEARED BIG 2");
    EXPECT_EQ(lib->edits.back(), AssignEdit(AssignSlotEdit{Slot{SlotKind::Big, 2}, std::nullopt}));
    EXPECT_EQ(s.assignments.big_2, std::nullopt);
}

// What other processes write while ASSIGN is open is not written back over: each edit
// names its one key, and after it the copies (the header, DRAW's assigned names) are
// the file's again. A copy the file cannot give after the write keeps the mirrored edit.
TEST_F(Assign, TheCopiesFollowTheFileAfterEachWrite) {
    add(AssetKind::Sprite, "hero", SizeClass::Big);
    add(AssetKind::Decoration, "flag", SizeClass::Small);
    open_assign(s);
    // Another process, after F2: `assign small_4 later-art`, `assign big_2 --clear` and a
    // decoration of an import.
    file.assignments.small_4 = "later-art";
    file.assignments.big_2.reset();
    file.decorations.big = "tree";
    EXPECT_EQ(s.assignments.small_4, std::nullopt);
    click_asset(s, 0);
    EXPECT_EQ(lib->edits.back(), AssignEdit(AssignSlotEdit{Slot{SlotKind::Big, 1}, "hero"}));
    AssignmentsConfig want;
    want.big_1 = "hero";
    want.small_4 = "later-art";
    EXPECT_EQ(s.assignments, want);
    EXPECT_EQ(s.config.decorations.big, "tree");
    select_target(s, 5);  // SMALL 6: small_4
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: SMALL 6 = later-art");

    // A look key's write follows the file too; its emptied tile reads as none.
    file.assignments.balloon_2 = "blue";
    select_target(s, 18);
    click_asset(s, 0);
    EXPECT_EQ(s.config.decorations.small, "flag");
    EXPECT_EQ(s.assignments.balloon_2, "blue");
    select_target(s, 16);
    clear_selected(s);
    EXPECT_EQ(file.grass.tile, "");
    EXPECT_EQ(s.config.grass.tile, std::nullopt);
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: GRASS");

    // The save's queued edit, as the frame loop writes it.
    file.assignments.small_9 = "theirs";
    s.config_edit = assign_edit(Slot{SlotKind::Small, 1}, "mine");
    write_config_edit(s);
    EXPECT_EQ(lib->edits.back(), AssignEdit(AssignSlotEdit{Slot{SlotKind::Small, 1}, "mine"}));
    EXPECT_EQ(s.assignments.small_1, "mine");
    EXPECT_EQ(s.assignments.small_9, "theirs");

    // Written, but the file does not read afterwards: the copies keep what was written.
    s.hooks.read_config = []() -> std::expected<Config, ConfigError> {
        return std::unexpected(ConfigError::io("config.toml", "denied"));
    };
    select_target(s, 0);
    clear_selected(s);
    EXPECT_EQ(s.status, "CLEARED BIG 1");
    EXPECT_EQ(s.assignments.big_1, std::nullopt);
    EXPECT_EQ(s.assignments.small_9, "theirs");
}

TEST_F(Assign, LookTargetsWriteOneKeyAsATomlString) {
    add(AssetKind::Grass, "moss", std::nullopt);
    open_assign(s);
    select_target(s, 16);
    clear_selected(s);
    EXPECT_EQ(lib->edits.back(), AssignEdit(AssignKeyEdit{"\"\"", "grass", "tile"}));
    EXPECT_EQ(s.config.grass.tile, std::nullopt);
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: GRASS");
    click_asset(s, 0);
    EXPECT_EQ(lib->edits.back(), AssignEdit(AssignKeyEdit{"\"moss\"", "grass", "tile"}));
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: GRASS = moss");

    // Names from the folders need not pass the name rule: they are written as TOML
    // strings all the same, never as raw text, and read back as they were.
    for (const std::string name : {"a\"b", "back\\slash", "both'\"\\", "line\nfeed", "x\" = 1\n[sky"}) {
        const AssignEdit edit = assign_edit(LookTarget::DecoSmall, name);
        const auto& key = std::get<AssignKeyEdit>(edit);
        EXPECT_EQ(key.table, "decorations");
        EXPECT_EQ(key.key, "small");
        const auto parsed = Config::from_toml_text("[decorations]\nsmall = " + key.literal + "\n");
        ASSERT_TRUE(parsed) << key.literal;
        EXPECT_EQ(parsed->decorations.small, name) << key.literal;
    }
}

TEST_F(Assign, AFailedWriteKeepsTheCopies) {
    add(AssetKind::Sprite, "hero", SizeClass::Big);
    add(AssetKind::Grass, "turf", std::nullopt);
    open_assign(s);
    select_target(s, 1);
    lib->fail_edits = "the disk is full";
    click_asset(s, 0);
    EXPECT_EQ(s.status, "ASSIGN FAILED: the disk is full");
    EXPECT_EQ(s.assignments.big_2, "old");
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN: BIG 2 = old");
    select_target(s, 16);
    click_asset(s, 0);
    EXPECT_EQ(s.config.grass.tile, "moss");
    clear_selected(s);
    EXPECT_EQ(s.status, "CLEAR FAILED: the disk is full");
    EXPECT_EQ(s.config.grass.tile, "moss");

    s.hooks.apply_edit = nullptr;
    click_asset(s, 0);
    EXPECT_EQ(s.status, "ASSIGN FAILED: no configuration writer was installed");
}

TEST_F(Assign, TheHeaderFallsBackForALongName) {
    open_assign(s);
    select_target(s, 1);
    // "ASSIGN: BIG 2 = old": A S S I G N (6 × 6) ':' 2 ' ' 3 B I G (3 × 6) ' ' 3 '2' 6 ' ' 3
    // '=' as '-' 4 ' ' 3 O L D (3 × 6) = 36 + 2 + 3 + 18 + 3 + 6 + 3 + 4 + 3 + 18 = 96.
    EXPECT_EQ(assign_header(s, 96), "ASSIGN: BIG 2 = old");
    EXPECT_EQ(assign_header(s, 95), "ASSIGN");
    s.assign.target = 40;
    EXPECT_EQ(assign_header(s, 1000), "ASSIGN");
}

TEST_F(Assign, AnUnreadableConfigurationGivesTheDefaults) {
    s.hooks.read_config = []() -> std::expected<Config, ConfigError> {
        return std::unexpected(ConfigError::io("config.toml", "denied"));
    };
    s.assignments.big_1 = "mine";
    open_assign(s);
    EXPECT_EQ(s.assignments, AssignmentsConfig{});
    bool warned = false;
    {
        auto& capture = zembrio::test::trace_capture();
        std::lock_guard lock(capture.mutex);
        for (const auto& line : capture.lines) warned |= line.starts_with("WARN editor.assign error: ");
    }
    EXPECT_TRUE(warned);
    // Without hooks every list is empty and nothing can be assigned.
    s.hooks = {};
    open_assign(s);
    EXPECT_TRUE(s.assign.assets.empty());
    EXPECT_EQ(s.mode, EditorMode::ASSIGN);
}

}  // namespace
}  // namespace zembrio::editor
