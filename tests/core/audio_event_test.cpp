#include "core/audio/event.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>

namespace zembrio {
namespace {

TEST(Waveform, ParseTrimsAndIgnoresAsciiCase) {
    struct Case {
        std::string_view text;
        std::optional<Waveform> want;
    };
    const Case cases[] = {
        {"sine", Waveform::Sine},
        {"triangle", Waveform::Triangle},
        {"square", Waveform::Square},
        {" Square ", Waveform::Square},
        {"\tTRIANGLE\n", Waveform::Triangle},
        {"\xE2\x80\x83sInE\xC2\xA0", Waveform::Sine},  // Unicode white space trimmed
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"saw", std::nullopt},
        {"sin", std::nullopt},
        {"sine wave", std::nullopt},
        {"\xC5\xBFine", std::nullopt},  // long s: no Unicode case folding
    };
    for (const Case& c : cases) EXPECT_EQ(parse_waveform(c.text), c.want) << c.text;
    EXPECT_EQ(static_cast<int>(Waveform::Sine), 0);
    EXPECT_EQ(static_cast<int>(Waveform::Triangle), 1);
    EXPECT_EQ(static_cast<int>(Waveform::Square), 2);
}

TEST(AudioEvent, EightByteLayout) {
    static_assert(offsetof(AudioEvent, tag) == 0 && offsetof(AudioEvent, id) == 1 &&
                  offsetof(AudioEvent, velocity) == 2 && offsetof(AudioEvent, duration) == 4);
    const AudioEvent note = AudioEvent::note(60, 100, 0.5f);
    unsigned char bytes[8];
    std::memcpy(bytes, &note, 8);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 60);
    EXPECT_EQ(bytes[2], 100);
    EXPECT_EQ(bytes[3], 0);
    float seconds;
    std::memcpy(&seconds, bytes + 4, 4);
    EXPECT_EQ(seconds, 0.5f);
    EXPECT_TRUE(note.is_note());
    EXPECT_EQ(note.pitch(), 60);

    struct Case {
        SoundEffect effect;
        int number;
    };
    const Case effects[] = {{SoundEffect::Cluck, 0},
                            {SoundEffect::Squeak, 1},
                            {SoundEffect::Chirp, 2},
                            {SoundEffect::Splosh, 3},
                            {SoundEffect::Thunder, 4}};
    for (const Case& c : effects) {
        const AudioEvent e = AudioEvent::effect(c.effect);
        std::memcpy(bytes, &e, 8);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[1], c.number);
        EXPECT_FALSE(e.is_note());
        EXPECT_EQ(e.sound_effect(), c.effect);
    }
    EXPECT_NE(AudioEvent::effect(SoundEffect::Cluck), AudioEvent::note(0, 0, 0.0f));
}

TEST(AudioShared, WrittenByOneThreadReadByAnother) {
    AudioShared shared;
    EXPECT_EQ(shared.volume.load(), 0.7f);
    EXPECT_FALSE(shared.muted.load());
    EXPECT_EQ(shared.waveform.load(), Waveform::Triangle);
    std::thread writer([&] {
        shared.volume.store(0.25f);
        shared.waveform.store(Waveform::Square);
        shared.muted.store(true);
    });
    writer.join();
    EXPECT_EQ(shared.volume.load(), 0.25f);
    EXPECT_TRUE(shared.muted.load());
    EXPECT_EQ(shared.waveform.load(), Waveform::Square);
}

}  // namespace
}  // namespace zembrio
