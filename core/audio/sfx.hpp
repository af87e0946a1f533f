// The synthesizer: the parade's five effects and the note track's notes, computed whole as
// mono single-precision samples from closed formulas and seeded noise. Pure: the same request
// always gives the same samples, bit for bit on one build. Samples are not clamped to -1..1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/audio/event.hpp"

namespace zembrio {

// A note envelope: attack, decay and release in seconds, the sustain level in 0..1.
struct Adsr {
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
};

namespace sfx {

// The envelope the audio thread gives every note.
inline constexpr Adsr kNoteEnvelope{0.005f, 0.06f, 0.6f, 0.12f};

// The upper-case name traces use ("CLUCK").
std::string_view effect_name(SoundEffect effect);
// Length in seconds, as the sample count is computed from it.
float effect_duration(SoundEffect effect);
// The voice as written in config.toml ("triangle").
std::string_view waveform_name(Waveform waveform);

// The whole effect at `rate` samples per second; empty for a rate of 0.
std::vector<float> render_effect(SoundEffect effect, std::uint32_t rate);

// One note: the MIDI pitch (capped at 127), the velocity (127 is full loudness), the length in
// seconds (capped at 30; not finite or not above 0 gives nothing) in the given voice.
std::vector<float> render_note(std::uint8_t pitch, std::uint8_t velocity, float length, Waveform waveform,
                               Adsr envelope, std::uint32_t rate);

}  // namespace sfx
}  // namespace zembrio
