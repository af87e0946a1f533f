#include "core/audio/sfx.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>

#include "core/util/numeric.hpp"

// Every formula below is single precision in the written order: the build has no FMA
// contraction, so the samples are reproducible.

namespace zembrio::sfx {
namespace {

constexpr float kTwoPi = 6.2831855f;

struct EffectInfo {
    std::string_view name;
    float duration;
    float gain;
};

constexpr EffectInfo kEffects[] = {
    {"CLUCK", 0.12f, 0.8f},  {"SQUEAK", 0.28f, 0.45f}, {"CHIRP", 0.09f, 0.55f},
    {"SPLOSH", 0.25f, 0.7f}, {"THUNDER", 0.9f, 0.9f},
};

const EffectInfo& info(SoundEffect effect) {
    const auto index = static_cast<std::size_t>(effect);
    assert(index < std::size(kEffects));
    return kEffects[index];
}

// A linear congruential generator, advanced before each draw; values lie in -1..1.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_) * 0x1p-32f * 2.0f - 1.0f;
    }

  private:
    std::uint32_t state_;
};

// seconds × rate rounded half away from zero; never negative.
std::size_t sample_count(float seconds, std::uint32_t rate) {
    return round_to<std::size_t>(seconds * static_cast<float>(rate));
}

float cluck(float t, Noise& noise) {
    const float tone = std::sin(((-460.0f * t) * t / 0.24f + 720.0f * t) * kTwoPi);
    const float burst = t >= 0.02f ? 0.0f : std::exp(t / -0.004f) * noise.next() * 0.6f;
    return std::exp(t / -0.045f) * (tone * 0.7f + burst);
}

float squeak(float t) {
    const float vibrato = std::sin(t * 106.814156f) * 0.06f + 1.0f;
    const float envelope = std::exp((fmax32(t, 0.02f) - 0.02f) / -0.12f);
    const float tone = std::sin((t / 0.28f * 1020.0f + 480.0f) * kTwoPi * vibrato * t);
    return fmin32(t / 0.02f, 1.0f) * envelope * tone;
}

float chirp(float t) {
    const float envelope = std::exp((fmax32(t, 0.005f) - 0.005f) / -0.03f);
    const float tone = std::sin((t * 1700.0f * t / 0.18f + t * 1100.0f) * kTwoPi);
    return fmin32(t / 0.005f, 1.0f) * envelope * tone;
}

float splosh(float t, float& s, Noise& noise) {
    const float u = noise.next();
    s = s + (u - s) * 0.25f;
    return std::exp(t / -0.06f) * (s * 2.2f);
}

float thunder(float t, float& s, Noise& noise) {
    const float u = noise.next();
    s = s + (u - s) * 0.03f;
    return std::tanh(std::exp((fmax32(t, 0.06f) - 0.06f) / -0.35f) * fmin32(t / 0.06f, 1.0f) * (s * 6.0f));
}

// An envelope value that came out infinite or NaN counts as silence.
float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Not finite or negative counts as 0.
float clean_time(float x) { return std::isfinite(x) && x > 0.0f ? x : 0.0f; }

float oscillator(Waveform waveform, float phase) {
    switch (waveform) {
        case Waveform::Sine:
            return std::sin(phase * kTwoPi);
        case Waveform::Square:
            return phase < 0.5f ? 1.0f : -1.0f;
        case Waveform::Triangle:
            break;
    }
    return phase < 0.5f ? phase * 4.0f - 1.0f : 3.0f - phase * 4.0f;
}

}  // namespace

std::string_view effect_name(SoundEffect effect) { return info(effect).name; }

float effect_duration(SoundEffect effect) { return info(effect).duration; }

std::string_view waveform_name(Waveform waveform) {
    switch (waveform) {
        case Waveform::Sine:
            return "sine";
        case Waveform::Square:
            return "square";
        case Waveform::Triangle:
            break;
    }
    return "triangle";
}

std::vector<float> render_effect(SoundEffect effect, std::uint32_t rate) {
    if (rate == 0) return {};
    const EffectInfo& fx = info(effect);
    std::vector<float> out(sample_count(fx.duration, rate));
    const float rate_f = static_cast<float>(rate);

    // Each noisy effect starts its own generator, so no two share state.
    Noise noise(0);
    switch (effect) {
        case SoundEffect::Cluck:
            noise = Noise(0x5EED0001u);
            break;
        case SoundEffect::Splosh:
            noise = Noise(0x5EED0002u);
            break;
        case SoundEffect::Thunder:
            noise = Noise(0x5EED0003u);
            break;
        case SoundEffect::Squeak:
        case SoundEffect::Chirp:
            break;
    }
    float filter = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / rate_f;
        float sample = 0.0f;
        switch (effect) {
            case SoundEffect::Cluck:
                sample = cluck(t, noise);
                break;
            case SoundEffect::Squeak:
                sample = squeak(t);
                break;
            case SoundEffect::Chirp:
                sample = chirp(t);
                break;
            case SoundEffect::Splosh:
                sample = splosh(t, filter, noise);
                break;
            case SoundEffect::Thunder:
                sample = thunder(t, filter, noise);
                break;
        }
        out[i] = sample * fx.gain;
    }
    return out;
}

std::vector<float> render_note(std::uint8_t pitch, std::uint8_t velocity, float length, Waveform waveform,
                               Adsr envelope, std::uint32_t rate) {
    if (rate == 0 || !std::isfinite(length) || !(length > 0.0f)) return {};
    length = fmin32(length, 30.0f);
    const std::size_t count = sample_count(length, rate);
    if (count == 0) return {};
    const float rate_f = static_cast<float>(rate);

    const float ratio = std::exp2((static_cast<float>(pitch > 127 ? 127 : pitch) - 69.0f) / 12.0f);
    const float frequency = ratio * 440.0f;

    const float attack = clean_time(envelope.attack);
    const float decay = clean_time(envelope.decay);
    const float release = clean_time(envelope.release);
    const float sustain = std::isfinite(envelope.sustain) ? clamp_float(envelope.sustain, 0.0f, 1.0f) : 0.0f;

    // Squeeze the envelope into a note shorter than attack + decay + release.
    const float w = attack + decay + release;
    const float k = length >= w ? 1.0f : length / w;
    const float scaled_attack = attack * k;
    const float scaled_decay = decay * k;
    const float b = scaled_attack + scaled_decay;
    const float r0 = fmax32(length - release * k, b);
    const float l = length - r0;

    const float loudness = fmin32(static_cast<float>(velocity) / 127.0f, 1.0f);

    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate_f;
        float env;
        if (w <= 0.0f) {
            env = sustain;
        } else if (t < scaled_attack) {
            env = fmin32(finite_or_zero(t / scaled_attack), 1.0f);
        } else if (t < b) {
            env = clamp_float(finite_or_zero(1.0f - (t - scaled_attack) * (1.0f - sustain) / scaled_decay),
                              0.0f, 1.0f);
        } else if (t < r0) {
            env = sustain;
        } else {
            env = clamp_float(finite_or_zero(1.0f - (t - r0) / l), 0.0f, 1.0f) * sustain;
        }
        const float x = t * frequency;
        const float phase = x - std::floor(x);
        out[i] = env * oscillator(waveform, phase) * loudness;
    }
    return out;
}

}  // namespace zembrio::sfx
