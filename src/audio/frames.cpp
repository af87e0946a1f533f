#include "src/audio/frames.hpp"

#include <cassert>
#include <cstring>

#include "core/util/numeric.hpp"

namespace zembrio::audio {

std::int16_t to_pcm16(float sample) {
    return round_to<std::int16_t>(clamp_float(sample, -1.0f, 1.0f) * 32767.0f);
}

void fill_frames(SampleSource& source, std::span<std::byte> out, std::size_t frames, std::uint16_t channels,
                 SampleFormat format) {
    const std::size_t width = bytes_per_sample(format);
    assert(out.size() == frames * channels * width);
    std::byte* p = out.data();
    for (std::size_t f = 0; f < frames; ++f) {
        const float sample = source.next();
        if (format == SampleFormat::Float32) {
            for (std::uint16_t c = 0; c < channels; ++c, p += width) std::memcpy(p, &sample, width);
        } else {
            const std::int16_t value = to_pcm16(sample);
            for (std::uint16_t c = 0; c < channels; ++c, p += width) std::memcpy(p, &value, width);
        }
    }
}

}  // namespace zembrio::audio
