#include "core/personality.hpp"

#include <bit>
#include <cmath>

#include "core/slots.hpp"

namespace zembrio {
namespace {

struct XorShift64Star {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

float uniform(std::uint64_t z) { return static_cast<float>(z >> 11) * 0x1p-53f; }

// Two decimals in single precision, halves away from zero.
float hundredths(float x) { return std::round(x * 100.0f) / 100.0f; }

}  // namespace

std::vector<PersonalityConfig> randomise_personalities(std::uint64_t seed) {
    // The float nearest 1.3 minus the float nearest 0.8.
    const float gait_span = std::bit_cast<float>(0x3EFFFFFEu);
    XorShift64Star rng{seed ^ PERSONALITY_SEED_MIX};
    std::vector<PersonalityConfig> out;
    for (const std::string& key : duck_slot_keys()) {
        PersonalityConfig p;
        p.slot = key;
        p.bob = hundredths(uniform(rng.next()) * 1.5f + 0.5f);
        p.gait_speed = hundredths(uniform(rng.next()) * gait_span + 0.8f);
        p.phase_offset = static_cast<std::int32_t>(rng.next() % 7);
        p.hop = hundredths(uniform(rng.next()) * 1.5f);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace zembrio
