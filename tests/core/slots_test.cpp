#include "core/slots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.hpp"

namespace zembrio {
namespace {

TEST(Slots, ParseIsForgiving) {
    struct Case {
        std::string_view text;
        SlotKind kind;
        std::uint64_t number;
    };
    const Case cases[] = {
        {"big_1", SlotKind::Big, 1},
        {"BIG1", SlotKind::Big, 1},
        {"Big 1", SlotKind::Big, 1},
        {"b-i-g-1", SlotKind::Big, 1},
        {"big_01", SlotKind::Big, 1},
        {"  big_2\t", SlotKind::Big, 2},
        {"small_9", SlotKind::Small, 9},
        {"Small 3", SlotKind::Small, 3},
        {"small_0000000000000000000000000003", SlotKind::Small, 3},
        {"balloon5", SlotKind::Balloon, 5},
        {"Balloon-5", SlotKind::Balloon, 5},
        {"ba\xC3\xA9lloon_1", SlotKind::Balloon, 1},  // the é is dropped
    };
    for (const Case& c : cases) {
        const auto slot = Slot::parse(c.text);
        ASSERT_TRUE(slot) << c.text;
        EXPECT_EQ(*slot, (Slot{c.kind, c.number})) << c.text;
    }
}

TEST(Slots, ParseFailuresCarryTheTextAsGiven) {
    using E = SlotParseError;
    struct Case {
        std::string_view text;
        E::Kind kind;
    };
    const Case cases[] = {
        {"small_10", E::OutOfRange},
        {"small_0", E::OutOfRange},
        {"balloon_6", E::OutOfRange},
        {"big_3", E::OutOfRange},
        {"big_18446744073709551615", E::OutOfRange},  // the largest 64-bit number
        {"big_18446744073709551616", E::NotASlot},    // one more overflows
        {"big", E::NotASlot},
        {"BIG_", E::NotASlot},
        {"bigone", E::NotASlot},
        {"", E::NotASlot},
        {"__ --", E::NotASlot},
        {"big_\xC2\xB2", E::NotASlot},  // big_² leaves "BIG"
        {"big_\xD9\xA1", E::NotASlot},  // an Arabic-Indic digit is dropped too
        {"ballon_5", E::NotASlot},
        {"1big", E::NotASlot},
        {"medium_1", E::NotASlot},
    };
    for (const Case& c : cases) {
        const auto slot = Slot::parse(c.text);
        ASSERT_FALSE(slot) << c.text;
        EXPECT_EQ(slot.error(), (SlotParseError{c.kind, std::string(c.text)})) << c.text;
    }
}

TEST(Slots, ParseFailureTexts) {
    EXPECT_EQ(Slot::parse("BALLOON6").error().message(),
              "slot \"BALLOON6\" is out of range: use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5");
    EXPECT_EQ(Slot::parse("big0").error().message(),
              "slot \"big0\" is out of range: use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5");
    EXPECT_EQ(Slot::parse("tiny\"1").error().message(),
              "unknown slot \"tiny\\\"1\": use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5");
    EXPECT_EQ(Slot::parse("").error().message(),
              "unknown slot \"\": use BIG1..BIG2, SMALL1..SMALL9 or BALLOON1..BALLOON5");
}

TEST(Slots, KeysAndTrainIndexes) {
    struct Case {
        Slot slot;
        std::string key;
        std::optional<std::size_t> train;
    };
    const Case cases[] = {
        {{SlotKind::Big, 1}, "big_1", 0},          {{SlotKind::Big, 2}, "big_2", 1},
        {{SlotKind::Small, 1}, "small_1", 2},      {{SlotKind::Small, 9}, "small_9", 10},
        {{SlotKind::Balloon, 1}, "balloon_1", {}}, {{SlotKind::Balloon, 5}, "balloon_5", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.slot.key(), c.key);
        EXPECT_EQ(c.slot.train_index(), c.train) << c.key;
        EXPECT_EQ(Slot::parse(c.key), c.slot);
    }
    EXPECT_EQ(SLOT_COUNTS, (std::array<std::uint64_t, 3>{2, 9, 5}));
}

TEST(Slots, FixedLists) {
    std::vector<std::string> all;
    for (const Slot& s : ALL_SLOTS) all.push_back(s.key());
    EXPECT_EQ(all,
              (std::vector<std::string>{"big_1", "big_2", "small_1", "small_2", "small_3", "small_4",
                                        "small_5", "small_6", "small_7", "small_8", "small_9", "balloon_1",
                                        "balloon_2", "balloon_3", "balloon_4", "balloon_5"}));
    const std::vector<std::string> ducks = duck_slot_keys();
    EXPECT_EQ(ducks, std::vector<std::string>(all.begin(), all.begin() + 11));
    for (std::size_t i = 0; i < ducks.size(); ++i) EXPECT_EQ(Slot::parse(ducks[i])->train_index(), i);
}

TEST(Slots, AssignmentEntriesFollowTheSlotOrder) {
    const AssignmentsConfig none;
    const auto entries = none.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].key, ALL_SLOTS[i].key());
        EXPECT_FALSE(entries[i].name) << entries[i].key;
    }
    AssignmentsConfig a;
    a.big_2 = "king";
    a.balloon_4 = "";
    const auto named = a.entries();
    EXPECT_EQ(named[1], (AssignmentEntry{"big_2", "king"}));
    EXPECT_EQ(named[14], (AssignmentEntry{"balloon_4", ""}));  // empty is still a name
    EXPECT_EQ(named[1].name->data(), a.big_2->data());         // refers to the record's text
}

TEST(Slots, SetSlotChangesOnlyThatField) {
    AssignmentsConfig a;
    a.set_slot({SlotKind::Small, 3}, "duckling");
    AssignmentsConfig want;
    want.small_3 = "duckling";
    EXPECT_EQ(a, want);
    a.set_slot({SlotKind::Small, 3}, "swan");
    EXPECT_EQ(a.small_3, "swan");
    a.set_slot({SlotKind::Small, 3}, std::nullopt);
    EXPECT_EQ(a, AssignmentsConfig{});

    // Each slot reaches its own field.
    for (std::size_t i = 0; i < ALL_SLOTS.size(); ++i) {
        AssignmentsConfig b;
        b.set_slot(ALL_SLOTS[i], "x");
        const auto e = b.entries();
        for (std::size_t j = 0; j < e.size(); ++j) EXPECT_EQ(e[j].name.has_value(), i == j) << i << " " << j;
    }
    // Out of range: nothing changes.
    AssignmentsConfig c;
    c.set_slot({SlotKind::Big, 3}, "x");
    c.set_slot({SlotKind::Balloon, 0}, "x");
    EXPECT_EQ(c, AssignmentsConfig{});
}

}  // namespace
}  // namespace zembrio
