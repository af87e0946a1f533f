#include "src/audio/frames.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace zembrio {
namespace {

class ListSource : public audio::SampleSource {
  public:
    explicit ListSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    float next() override { return pos_ < samples_.size() ? samples_[pos_++] : 0.0f; }
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return 48000; }

  private:
    std::vector<float> samples_;
    std::size_t pos_ = 0;
};

template <typename T>
std::vector<T> decode(const std::vector<std::byte>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST(AudioFrames, Pcm16ScalesRoundsAndClips) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {0.5f, 16384},  // 16383.5 rounds away
        {-0.5f, -16384},
        {0.25f, 8192},
        {1e-5f, 0},
        {2.0f, 32767},
        {-3.0f, -32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::to_pcm16(c.in), c.out) << c.in;
}

TEST(AudioFrames, MonoIsCopiedIntoEveryChannel) {
    {
        ListSource source({0.5f, -0.25f, 1.5f});
        std::vector<std::byte> out(3 * 2 * 4);
        audio::fill_frames(source, out, 3, 2, audio::SampleFormat::Float32);
        EXPECT_EQ(decode<float>(out), (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f, 1.5f, 1.5f}));
    }
    {
        ListSource source({0.5f, -1.0f});
        std::vector<std::byte> out(2 * 6 * 2);
        audio::fill_frames(source, out, 2, 6, audio::SampleFormat::Pcm16);
        const std::vector<std::int16_t> want = {16384,  16384,  16384,  16384,  16384,  16384,
                                                -32767, -32767, -32767, -32767, -32767, -32767};
        EXPECT_EQ(decode<std::int16_t>(out), want);
    }
    {
        // One channel, and the source is pulled once per frame.
        ListSource source({0.1f, 0.2f, 0.3f});
        std::vector<std::byte> out(2 * 4);
        audio::fill_frames(source, out, 2, 1, audio::SampleFormat::Float32);
        EXPECT_EQ(decode<float>(out), (std::vector<float>{0.1f, 0.2f}));
        EXPECT_EQ(source.next(), 0.3f);
    }
}

}  // namespace
}  // namespace zembrio
