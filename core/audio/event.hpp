// PROVISIONAL stand-in for the sound command types; replaced by the real module on merge.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrio {

enum class SoundEffect : std::uint8_t { Cluck = 0, Squeak = 1, Chirp = 2, Splosh = 3, Thunder = 4 };
enum class Waveform : std::uint8_t { Sine = 0, Triangle = 1, Square = 2 };

struct AudioEvent {
    enum class Tag : std::uint8_t { Note = 0, Effect = 1 };
    Tag tag = Tag::Effect;
    SoundEffect effect = SoundEffect::Cluck;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    float duration = 0.0f;
};

struct AudioShared {
    std::atomic<float> volume{0.0f};
    std::atomic<Waveform> waveform{Waveform::Triangle};
    std::atomic<bool> muted{false};
};

}  // namespace zembrio
