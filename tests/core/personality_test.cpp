#include "core/personality.hpp"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

struct Want {
    std::size_t index;
    const char* slot;
    float bob, gait;
    std::int32_t phase;
    float hop;
};

TEST(Personality, SeedZeroGivesTheListedValues) {
    const auto list = randomise_personalities(0);
    ASSERT_EQ(list.size(), 11u);
    for (const Want& w :
         {Want{0, "big_1", 1.17f, 0.87f, 6, 0.19f}, Want{1, "big_2", 1.78f, 0.88f, 6, 1.01f},
          Want{2, "small_1", 1.59f, 1.22f, 1, 0.88f}, Want{3, "small_2", 0.92f, 0.83f, 3, 1.46f},
          Want{10, "small_9", 1.28f, 0.99f, 4, 0.80f}}) {
        SCOPED_TRACE(w.slot);
        const PersonalityConfig& p = list[w.index];
        EXPECT_EQ(p.slot, w.slot);
        EXPECT_EQ(p.bob, w.bob);
        EXPECT_EQ(p.gait_speed, w.gait);
        EXPECT_EQ(p.phase_offset, w.phase);
        EXPECT_EQ(p.hop, w.hop);
        EXPECT_EQ(p.color, std::nullopt);
    }
    EXPECT_EQ(randomise_personalities(0), list);
    EXPECT_NE(randomise_personalities(1), list);
}

TEST(Personality, TheMixSeedStaysAtZero) {
    for (const auto& p : randomise_personalities(PERSONALITY_SEED_MIX)) {
        EXPECT_EQ(p.bob, 0.5f);
        EXPECT_EQ(p.gait_speed, 0.8f);
        EXPECT_EQ(p.phase_offset, 0);
        EXPECT_EQ(p.hop, 0.0f);
    }
}

}  // namespace
}  // namespace zembrio
