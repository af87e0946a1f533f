#include "core/audio/sfx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Expected samples come from tests/tools/sfx_expected.py, an independent float32 model of the
// formulas. Values that pass through sin, exp, tanh or 2^x may differ from it in the last bit
// (the C libraries round those differently), so they are compared within 1e-6.

namespace zembrio {
namespace {

constexpr float kTol = 1e-6f;
constexpr SoundEffect kAllEffects[] = {SoundEffect::Cluck, SoundEffect::Squeak, SoundEffect::Chirp,
                                       SoundEffect::Splosh, SoundEffect::Thunder};

TEST(SfxEffect, SampleCountsAndNames) {
    struct Case {
        SoundEffect effect;
        const char* name;
        std::size_t at_48k;
        std::size_t at_44k1;
        std::size_t at_1;
    };
    // 0.12 × 44100 = 5292, 0.28 × 44100 = 12348, 0.09 × 44100 = 3969, 0.25 × 44100 = 11025,
    // 0.9 × 44100 = 39690; at 1 Hz only 0.9 rounds to a sample.
    const Case cases[] = {
        {SoundEffect::Cluck, "CLUCK", 5760, 5292, 0},       {SoundEffect::Squeak, "SQUEAK", 13440, 12348, 0},
        {SoundEffect::Chirp, "CHIRP", 4320, 3969, 0},       {SoundEffect::Splosh, "SPLOSH", 12000, 11025, 0},
        {SoundEffect::Thunder, "THUNDER", 43200, 39690, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sfx::effect_name(c.effect), c.name);
        EXPECT_EQ(sfx::render_effect(c.effect, 48000).size(), c.at_48k);
        EXPECT_EQ(sfx::render_effect(c.effect, 44100).size(), c.at_44k1);
        EXPECT_EQ(sfx::render_effect(c.effect, 1).size(), c.at_1);
        EXPECT_TRUE(sfx::render_effect(c.effect, 0).empty());
    }
    EXPECT_EQ(sfx::waveform_name(Waveform::Sine), "sine");
    EXPECT_EQ(sfx::waveform_name(Waveform::Triangle), "triangle");
    EXPECT_EQ(sfx::waveform_name(Waveform::Square), "square");
    // The lone thunder sample at 1 Hz is at t = 0, where the fade-in is 0.
    EXPECT_EQ(sfx::render_effect(SoundEffect::Thunder, 1)[0], 0.0f);
}

TEST(SfxEffect, SamplesMatchTheReference) {
    struct Case {
        SoundEffect effect;
        std::size_t index;
        float value;
    };
    const Case cases[] = {
        {SoundEffect::Cluck, 0, -0.012870855629444122f},
        {SoundEffect::Cluck, 1, -0.2270222008228302f},
        {SoundEffect::Cluck, 7, 0.6120738387107849f},
        {SoundEffect::Cluck, 100, -0.1575348973274231f},
        {SoundEffect::Cluck, 959, -0.24537627398967743f},  // the last sample with a noise burst
        {SoundEffect::Cluck, 960, -0.26683416962623596f},  // t = 0.02: tone only
        {SoundEffect::Cluck, 1500, -0.20173780620098114f},
        {SoundEffect::Cluck, 2880, 0.14038853347301483f},
        {SoundEffect::Cluck, 5759, -0.03741096705198288f},
        {SoundEffect::Squeak, 0, 0.0f},
        {SoundEffect::Squeak, 1, 2.9441631340887398e-05f},
        {SoundEffect::Squeak, 7, 0.0013997547794133425f},
        {SoundEffect::Squeak, 100, 0.008570006117224693f},
        {SoundEffect::Squeak, 959, -0.27415066957473755f},
        {SoundEffect::Squeak, 960, -0.3024231195449829f},
        {SoundEffect::Squeak, 1500, 0.34559541940689087f},
        {SoundEffect::Squeak, 6720, 0.1596222221851349f},
        {SoundEffect::Squeak, 13439, -0.04933866113424301f},
        {SoundEffect::Chirp, 0, 0.0f},
        {SoundEffect::Chirp, 1, 0.000328895723214373f},
        {SoundEffect::Chirp, 7, 0.013577676378190517f},
        {SoundEffect::Chirp, 100, 0.19894832372665405f},
        {SoundEffect::Chirp, 959, -0.33376404643058777f},
        {SoundEffect::Chirp, 960, -0.32852306962013245f},
        {SoundEffect::Chirp, 1500, -0.13253341615200043f},
        {SoundEffect::Chirp, 2160, -0.10251542180776596f},
        {SoundEffect::Chirp, 4319, 0.011600400321185589f},
        {SoundEffect::Splosh, 0, -0.01002508495002985f},
        {SoundEffect::Splosh, 1, -0.16323527693748474f},
        {SoundEffect::Splosh, 7, -0.2715384066104889f},
        {SoundEffect::Splosh, 100, -0.0374920628964901f},
        {SoundEffect::Splosh, 959, -0.05379485711455345f},
        {SoundEffect::Splosh, 960, -0.23557111620903015f},
        {SoundEffect::Splosh, 1500, 0.07621894776821136f},
        {SoundEffect::Splosh, 6000, 0.03132760152220726f},
        {SoundEffect::Splosh, 11999, -0.0009602384525351226f},
        {SoundEffect::Thunder, 0, -0.0f},
        {SoundEffect::Thunder, 1, -1.3933361515228171e-05f},
        {SoundEffect::Thunder, 7, 0.0005219145095907152f},
        {SoundEffect::Thunder, 100, 0.006933305412530899f},
        {SoundEffect::Thunder, 959, -0.02602536231279373f},
        {SoundEffect::Thunder, 960, -0.052134811878204346f},
        {SoundEffect::Thunder, 1500, 0.04087452590465546f},
        {SoundEffect::Thunder, 21600, 0.26038920879364014f},
        {SoundEffect::Thunder, 43199, 0.0011639643926173449f},
    };
    std::vector<float> samples[5];
    for (SoundEffect e : kAllEffects) samples[static_cast<int>(e)] = sfx::render_effect(e, 48000);
    for (const auto& c : cases) {
        const auto& s = samples[static_cast<int>(c.effect)];
        ASSERT_LT(c.index, s.size());
        EXPECT_NEAR(s[c.index], c.value, kTol) << sfx::effect_name(c.effect) << " sample " << c.index;
    }
    // The whole of each sound, summed, against the reference: catches a fault between the picks.
    const double sums[] = {2.1213114948586735, 20.013545627021813, -0.020953087675138704, -51.18315262435408,
                           -105.37233923694495};
    for (SoundEffect e : kAllEffects) {
        double sum = 0;
        for (float v : samples[static_cast<int>(e)]) sum += v;
        EXPECT_NEAR(sum, sums[static_cast<int>(e)], 1e-3) << sfx::effect_name(e);
    }
}

TEST(SfxEffect, RenderingIsRepeatableAndNoisyEffectsShareNoState) {
    const auto splosh = sfx::render_effect(SoundEffect::Splosh, 48000);
    const auto cluck = sfx::render_effect(SoundEffect::Cluck, 48000);
    // Interleaving other noisy renders must not change a sound.
    (void)sfx::render_effect(SoundEffect::Thunder, 48000);
    EXPECT_EQ(sfx::render_effect(SoundEffect::Splosh, 48000), splosh);
    EXPECT_EQ(sfx::render_effect(SoundEffect::Cluck, 48000), cluck);
    for (SoundEffect e : kAllEffects) {
        EXPECT_EQ(sfx::render_effect(e, 22050), sfx::render_effect(e, 22050)) << sfx::effect_name(e);
    }
}

TEST(SfxNote, SamplesMatchTheReference) {
    struct Case {
        std::uint8_t pitch;
        std::uint8_t velocity;
        float length;
        Waveform waveform;
        std::size_t index;
        float value;
    };
    const Case cases[] = {
        // Pitch 69 is exactly 440 Hz, so the triangle is pure arithmetic: these are exact.
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 0, -0.0f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 1, -0.004455416463315487f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 37, 0.061034586280584335f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 240, -0.1992664784193039f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 1000, -0.2930544316768646f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 3000, 0.5781250596046448f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 4000, 0.15416432917118073f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 7998, 6.0136764659546316e-05f},
        {69, 127, 0.1666666716337204f, Waveform::Triangle, 7999, 3.430384094826877e-05f},
        {60, 100, 0.5f, Waveform::Sine, 0, 0.0f},
        {60, 100, 0.5f, Waveform::Sine, 1, 0.00011233599070692435f},
        {60, 100, 0.5f, Waveform::Sine, 37, 0.11583695560693741f},
        {60, 100, 0.5f, Waveform::Sine, 240, 0.7354665398597717f},
        {60, 100, 0.5f, Waveform::Sine, 1000, 0.21539458632469177f},
        {60, 100, 0.5f, Waveform::Sine, 3000, 0.38994646072387695f},
        {60, 100, 0.5f, Waveform::Sine, 12000, 0.2621350884437561f},
        {60, 100, 0.5f, Waveform::Sine, 23998, -0.0001553923066239804f},
        {60, 100, 0.5f, Waveform::Sine, 23999, -7.673872460145503e-05f},
        // Pitch 200 plays as 127.
        {200, 127, 0.10000000149011612f, Waveform::Square, 0, 0.0f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 1, 0.007708333898335695f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 37, -0.2852083444595337f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 240, -0.971666693687439f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 1000, 0.7763888835906982f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 2400, 0.46250006556510925f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 3000, -0.34687507152557373f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 4798, -0.00038545133429579437f},
        {200, 127, 0.10000000149011612f, Waveform::Square, 4799, 0.00019268989854026586f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 0, 0.0f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 1, 0.00015951339446473867f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 37, 0.0492134764790535f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 240, -0.3349982798099518f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 1000, -0.2580110430717468f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 3000, -0.2788301706314087f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 4000, -0.14199240505695343f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 7998, 0.00010747279884526506f},
        {72, 64, 0.1666666716337204f, Waveform::Sine, 7999, 5.5138178140623495e-05f},
    };
    for (const auto& c : cases) {
        const auto s = sfx::render_note(c.pitch, c.velocity, c.length, c.waveform, sfx::kNoteEnvelope, 48000);
        ASSERT_LT(c.index, s.size());
        if (c.pitch == 69) {
            EXPECT_EQ(s[c.index], c.value) << "pitch 69 sample " << c.index;
        } else {
            EXPECT_NEAR(s[c.index], c.value, kTol) << "pitch " << int(c.pitch) << " sample " << c.index;
        }
    }
}

TEST(SfxNote, LengthRateAndLimits) {
    const Adsr env = sfx::kNoteEnvelope;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One strip step: 0.16666667 × 48000 = 8000.
    EXPECT_EQ(sfx::render_note(60, 100, 0.16666667f, Waveform::Triangle, env, 48000).size(), 8000u);
    // Capped at 30 seconds.
    EXPECT_EQ(sfx::render_note(60, 100, 40.0f, Waveform::Sine, env, 1000).size(), 30000u);
    for (float length : {0.0f, -1.0f, inf, -inf, nan}) {
        EXPECT_TRUE(sfx::render_note(60, 100, length, Waveform::Sine, env, 48000).empty()) << length;
    }
    EXPECT_TRUE(sfx::render_note(60, 100, 1.0f, Waveform::Sine, env, 0).empty());
    // 0.4 × 1 rounds to 0 samples.
    EXPECT_TRUE(sfx::render_note(60, 100, 0.4f, Waveform::Sine, env, 1).empty());

    // Velocity 200 is as loud as 127, pitch 200 sounds like 127.
    EXPECT_EQ(sfx::render_note(60, 200, 0.2f, Waveform::Sine, env, 48000),
              sfx::render_note(60, 127, 0.2f, Waveform::Sine, env, 48000));
    EXPECT_EQ(sfx::render_note(200, 100, 0.2f, Waveform::Square, env, 48000),
              sfx::render_note(127, 100, 0.2f, Waveform::Square, env, 48000));
}

TEST(SfxNote, EnvelopeShape) {
    // A square wave is ±1, so each sample's magnitude is the envelope.
    const std::uint32_t rate = 1000;
    auto env_at = [&](const std::vector<float>& s, std::size_t i) { return std::fabs(s[i]); };

    // Long enough for the whole envelope: attack 5 ms, decay 60 ms to 0.6, release from 0.88 s.
    const auto long_note = sfx::render_note(69, 127, 1.0f, Waveform::Square, sfx::kNoteEnvelope, rate);
    ASSERT_EQ(long_note.size(), 1000u);
    EXPECT_EQ(env_at(long_note, 0), 0.0f);
    EXPECT_FLOAT_EQ(env_at(long_note, 2), 0.4f);   // 0.002 / 0.005
    EXPECT_FLOAT_EQ(env_at(long_note, 5), 1.0f);   // the decay starts at full level
    EXPECT_FLOAT_EQ(env_at(long_note, 35), 0.8f);  // half way down to 0.6
    EXPECT_FLOAT_EQ(env_at(long_note, 500), 0.6f);
    EXPECT_FLOAT_EQ(env_at(long_note, 940), 0.3f);  // half of the 0.12 s release
    EXPECT_NEAR(env_at(long_note, 999), 0.005f, 1e-6f);

    // Shorter than attack + decay + release (0.185 s): every stage shrinks by 0.1 / 0.185.
    const auto short_note = sfx::render_note(69, 127, 0.1f, Waveform::Square, sfx::kNoteEnvelope, rate);
    ASSERT_EQ(short_note.size(), 100u);
    // Scaled attack 2.7027 ms: t = 2 ms is 0.74 of the way up; the decay ends at 35.135 ms and the
    // release starts there too (0.1 − 0.064865 = 0.035135).
    EXPECT_NEAR(env_at(short_note, 2), 0.74f, 1e-5f);
    EXPECT_NEAR(env_at(short_note, 3), 1.0f - (0.003f - 0.0027027027f) * 0.4f / 0.0324324324f, 1e-5f);
    EXPECT_NEAR(env_at(short_note, 36), (1.0f - (0.036f - 0.0351351351f) / 0.0648648649f) * 0.6f, 1e-5f);

    // No envelope at all plays the sustain level throughout; bad values count as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto flat = sfx::render_note(69, 127, 0.05f, Waveform::Square, Adsr{nan, -1.0f, 0.5f, 0.0f}, rate);
    for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(env_at(flat, i), 0.5f) << i;
    const auto loud = sfx::render_note(69, 127, 0.05f, Waveform::Square, Adsr{0, 0, 7.0f, 0}, rate);
    EXPECT_EQ(env_at(loud, 10), 1.0f);
    const auto mute = sfx::render_note(69, 127, 0.05f, Waveform::Square, Adsr{0, 0, nan, 0}, rate);
    EXPECT_EQ(env_at(mute, 10), 0.0f);
}

TEST(SfxNote, VoicesAtKnownPhases) {
    // 440 Hz sampled at 1024 Hz: t is exact and the phase steps by 55/128, giving 0, 0.4296875,
    // 0.859375 and 0.2890625. With no envelope stages and full sustain the samples are the bare
    // oscillator.
    const Adsr flat{0, 0, 1.0f, 0};
    const auto tri = sfx::render_note(69, 127, 0.01f, Waveform::Triangle, flat, 1024);
    const auto sq = sfx::render_note(69, 127, 0.01f, Waveform::Square, flat, 1024);
    const auto sine = sfx::render_note(69, 127, 0.01f, Waveform::Sine, flat, 1024);
    ASSERT_GE(tri.size(), 4u);
    const float tri_expected[] = {-1.0f, 0.71875f, -0.4375f, 0.15625f};
    const float sq_expected[] = {1.0f, 1.0f, -1.0f, 1.0f};
    const float sine_expected[] = {0.0f, 0.42755509f, -0.77301045f, 0.97003125f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tri[i], tri_expected[i]) << i;
        EXPECT_EQ(sq[i], sq_expected[i]) << i;
        EXPECT_NEAR(sine[i], sine_expected[i], 1e-6f) << i;
    }
    // Velocity 64 scales by 64/127.
    const auto soft = sfx::render_note(69, 64, 0.01f, Waveform::Square, flat, 1024);
    EXPECT_EQ(soft[0], 64.0f / 127.0f);
}

}  // namespace
}  // namespace zembrio
