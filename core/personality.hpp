// The RANDOMISE action's generator: from a 64-bit seed, one personality per duck slot,
// deterministically (xorshift64*).
#pragma once

#include <cstdint>
#include <vector>

#include "core/config.hpp"

namespace zembrio {

inline constexpr std::uint64_t PERSONALITY_SEED_MIX = 0xDA0C5EED1A55ull;

// Eleven entries in duck key order, with bob, gait speed and hop at two decimals and no colour.
std::vector<PersonalityConfig> randomise_personalities(std::uint64_t seed);

}  // namespace zembrio
