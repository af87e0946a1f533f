// Device buffers from a mono source: each pulled sample written into every channel of an
// interleaved frame, as 32-bit floats or as 16-bit signed integers. Runs on the device thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/audio/output.hpp"

namespace zembrio::audio {

enum class SampleFormat : std::uint8_t { Float32, Pcm16 };

constexpr std::size_t bytes_per_sample(SampleFormat format) {
    return format == SampleFormat::Float32 ? 4 : 2;
}

// -1..1 scaled to ±32767, rounded half away from zero; beyond the range clips, NaN gives 0.
std::int16_t to_pcm16(float sample);

// Pulls one sample per frame and writes it into all `channels` slots of the frame. `out` must
// hold exactly frames × channels × bytes_per_sample(format) bytes.
void fill_frames(SampleSource& source, std::span<std::byte> out, std::size_t frames, std::uint16_t channels,
                 SampleFormat format);

}  // namespace zembrio::audio
