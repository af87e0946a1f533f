// The sound commands the scene emits and the settings the audio thread reads. An
// AudioEvent is a small value copied through the audio queue; AudioShared is written by
// the parade's main thread and read by the audio thread, each member whole and lock-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrio {

// The voice of the note track.
enum class Waveform : std::uint8_t { Sine = 0, Triangle = 1, Square = 2 };

// "sine", "triangle" or "square", trimmed of white space and in any ASCII letter case;
// none for any other text (callers then use triangle).
std::optional<Waveform> parse_waveform(std::string_view text);

enum class SoundEffect : std::uint8_t { Cluck = 0, Squeak = 1, Chirp = 2, Splosh = 3, Thunder = 4 };

// Eight bytes: the tag, then the effect number or the note's pitch, velocity and duration.
struct AudioEvent {
    enum class Tag : std::uint8_t { Note = 0, Effect = 1 };

    Tag tag = Tag::Effect;
    std::uint8_t id = 0;        // Note: MIDI pitch; Effect: SoundEffect number
    std::uint8_t velocity = 0;  // Note only
    std::uint8_t reserved = 0;  // always 0
    float duration = 0.0f;      // Note only: seconds

    static constexpr AudioEvent note(std::uint8_t pitch, std::uint8_t velocity, float seconds) {
        return {Tag::Note, pitch, velocity, 0, seconds};
    }
    static constexpr AudioEvent effect(SoundEffect e) {
        return {Tag::Effect, static_cast<std::uint8_t>(e), 0, 0, 0.0f};
    }

    constexpr bool is_note() const { return tag == Tag::Note; }
    constexpr std::uint8_t pitch() const { return id; }
    constexpr SoundEffect sound_effect() const { return static_cast<SoundEffect>(id); }

    bool operator==(const AudioEvent&) const = default;
};
static_assert(sizeof(AudioEvent) == 8);

// The audio settings a live reload changes while the audio thread plays. The initial
// values are those of the default [audio] section.
struct AudioShared {
    std::atomic<float> volume{0.7f};  // 0 to 1
    std::atomic<bool> muted{false};
    std::atomic<Waveform> waveform{Waveform::Triangle};
};
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<Waveform>::is_always_lock_free);

}  // namespace zembrio
