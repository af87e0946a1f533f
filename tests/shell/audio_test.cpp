#include "src/audio/audio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/audio/sfx.hpp"
#include "tests/support/fake_audio.hpp"

namespace zembrio {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeOutput;
using testing::OpenResult;

std::vector<float> take_queued(SampleQueue& queue) {
    std::lock_guard lock(queue.mutex);
    std::vector<float> out(queue.samples.begin(), queue.samples.end());
    queue.samples.clear();
    return out;
}

std::size_t queued(SampleQueue& queue) {
    std::lock_guard lock(queue.mutex);
    return queue.samples.size();
}

std::vector<float> prefix(std::vector<float> v, std::size_t n) {
    v.resize(std::min(n, v.size()));
    return v;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

AudioConfig full_volume() {
    AudioConfig c;
    c.volume = 1.0f;
    return c;
}

// Polls `done` until it holds or ten seconds pass (a deadline against hangs, not a speed goal).
template <typename F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AudioCommandQueue, KeepsTheNewest256InOrder) {
    audio::CommandQueue q;
    for (int i = 0; i < 300; ++i) q.push(AudioEvent::note(static_cast<std::uint8_t>(i % 256), 1, float(i)));
    EXPECT_EQ(q.size(), 256u);
    std::vector<AudioEvent> taken;
    q.take_all(taken);
    ASSERT_EQ(taken.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(taken[i].duration, float(44 + i)) << i;
    EXPECT_TRUE(q.empty());
    // Reusable after wrapping around.
    q.push(AudioEvent::effect(SoundEffect::Chirp));
    taken.clear();
    q.take_all(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], AudioEvent::effect(SoundEffect::Chirp));
}

TEST(AudioSampleQueue, HoldsAQuarterSecondAndDropsTheRest) {
    SampleQueue q;
    const auto thunder = sfx::render_effect(SoundEffect::Thunder, 48000);
    audio::push_samples(q, thunder, 48000);
    EXPECT_EQ(take_queued(q), prefix(thunder, 12000));

    // With 200 ms queued a cluck keeps its first 50 ms.
    const std::vector<float> filler(9600, 0.25f);
    const auto cluck = sfx::render_effect(SoundEffect::Cluck, 48000);
    audio::push_samples(q, filler, 48000);
    audio::push_samples(q, cluck, 48000);
    EXPECT_EQ(take_queued(q), concat(filler, prefix(cluck, 2400)));

    // trunc(44100 × 0.25) = 11025; at 1 Hz nothing fits; already over the limit adds nothing.
    audio::push_samples(q, thunder, 44100);
    EXPECT_EQ(queued(q), 11025u);
    audio::push_samples(q, thunder, 1000);
    EXPECT_EQ(queued(q), 11025u);
    take_queued(q);
    audio::push_samples(q, thunder, 1);
    EXPECT_EQ(queued(q), 0u);
}

TEST(AudioQueueSource, BatchesAndPlayTimeSettings) {
    auto queue = std::make_shared<SampleQueue>();
    auto settings = std::make_shared<AudioShared>();
    settings->volume = 1.0f;
    audio::QueueSource source(queue, settings, 48000);
    EXPECT_EQ(source.channels(), 1);
    EXPECT_EQ(source.sample_rate(), 48000u);
    EXPECT_FALSE(source.total_duration().has_value());
    EXPECT_EQ(source.try_seek(1s), std::unexpected(audio::SeekError::NotSupported));

    EXPECT_EQ(source.next(), 0.0f);  // nothing queued: silence
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i + 1) / 1000.0f;
    audio::push_samples(*queue, ramp, 48000);

    EXPECT_EQ(source.next(), ramp[0]);
    EXPECT_EQ(queued(*queue), 1000u - 512u);  // one batch taken
    settings->volume = 0.5f;
    EXPECT_EQ(source.next(), ramp[1] * 0.5f);  // heard within the batch
    settings->muted = true;
    for (int i = 2; i < 600; ++i) EXPECT_EQ(source.next(), 0.0f);  // consumed as silence
    EXPECT_EQ(queued(*queue), 0u);
    settings->muted = false;
    EXPECT_EQ(source.next(), ramp[600] * 0.5f);  // the rest of the second batch, not the muted ones
    for (int i = 601; i < 1000; ++i) source.next();
    EXPECT_EQ(source.next(), 0.0f);
}

TEST(AudioSettings, ConfigValuesAreCleaned) {
    struct Case {
        float volume;
        const char* waveform;
        float want_volume;
        Waveform want_waveform;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.5f, "sine", 1.0f, Waveform::Sine},
        {-0.2f, " Square ", 0.0f, Waveform::Square},
        {std::numeric_limits<float>::quiet_NaN(), "saw", 0.0f, Waveform::Triangle},
        {inf, "", 0.0f, Waveform::Triangle},
        {0.35f, "TRIANGLE", 0.35f, Waveform::Triangle},
    };
    for (const auto& c : cases) {
        AudioConfig config;
        config.volume = c.volume;
        config.waveform = c.waveform;
        config.muted = true;
        AudioShared s;
        audio::apply_config(s, config);
        EXPECT_EQ(s.volume.load(), c.want_volume) << c.volume;
        EXPECT_EQ(s.waveform.load(), c.want_waveform) << c.waveform;
        EXPECT_TRUE(s.muted.load());
    }
}

// An audio thread on a fake 1000 Hz device (a quarter second is 250 samples).
class AudioThreadTest : public ::testing::Test {
  protected:
    void start(std::vector<OpenResult> script, AudioConfig config = full_volume(), bool hold = false) {
        output = std::make_shared<FakeOutput>(std::move(script));
        output->hold(hold);
        handle.emplace(AudioHandle::start(config, output, clock.function()));
        ASSERT_TRUE(handle->thread_started());
    }
    void open_and_settle(int opens = 1) {
        ASSERT_TRUE(output->wait_opens(opens, true));
        ASSERT_TRUE(clock.settle());
    }
    void at(std::chrono::milliseconds t) {
        clock.set(t);
        ASSERT_TRUE(clock.settle());  // the next commands see the new time
    }
    void push_and_settle(std::initializer_list<AudioEvent> events) {
        for (const auto& e : events) handle->push(e);
        ASSERT_TRUE(clock.settle());
    }
    SampleQueue& samples() { return handle->link()->samples; }

    static AudioEvent fx(SoundEffect e) { return AudioEvent::effect(e); }

    FakeClock clock;
    std::shared_ptr<FakeOutput> output;
    std::optional<AudioHandle> handle;
};

TEST_F(AudioThreadTest, PlaysEffectsAndNotesAtTheDeviceRate) {
    AudioConfig config = full_volume();
    config.waveform = "square";
    start({std::uint32_t{1000}}, config);
    open_and_settle();
    EXPECT_TRUE(handle->device_open());

    push_and_settle({fx(SoundEffect::Cluck)});
    EXPECT_EQ(output->pull(120), sfx::render_effect(SoundEffect::Cluck, 1000));

    // The voice is read per cycle: a live change applies to the next notes.
    push_and_settle({AudioEvent::note(69, 127, 0.16666667f)});
    EXPECT_EQ(take_queued(samples()),
              sfx::render_note(69, 127, 0.16666667f, Waveform::Square, sfx::kNoteEnvelope, 1000));
    handle->settings().waveform = Waveform::Sine;
    at(0ms);
    push_and_settle({AudioEvent::note(60, 90, 0.1f)});
    EXPECT_EQ(take_queued(samples()),
              sfx::render_note(60, 90, 0.1f, Waveform::Sine, sfx::kNoteEnvelope, 1000));
}

TEST_F(AudioThreadTest, EffectsCoolDownForAThirdOfASecondEach) {
    start({std::uint32_t{1000}});
    open_and_settle();
    const auto cluck = sfx::render_effect(SoundEffect::Cluck, 1000);
    const auto squeak = sfx::render_effect(SoundEffect::Squeak, 1000);

    // Five clucks at once play once; a squeak beside them plays after it (cut at 250 samples).
    push_and_settle({fx(SoundEffect::Cluck), fx(SoundEffect::Cluck), fx(SoundEffect::Squeak),
                     fx(SoundEffect::Cluck), fx(SoundEffect::Cluck), fx(SoundEffect::Cluck)});
    EXPECT_EQ(take_queued(samples()), concat(cluck, prefix(squeak, 130)));

    // Skipped at 0.2 s without moving the timer, so it plays again at exactly 0.35 s.
    at(200ms);
    push_and_settle({fx(SoundEffect::Cluck)});
    EXPECT_EQ(queued(samples()), 0u);
    at(350ms);
    push_and_settle({fx(SoundEffect::Cluck), fx(SoundEffect::Squeak)});
    EXPECT_EQ(take_queued(samples()), concat(cluck, prefix(squeak, 130)));

    // A clock that reads earlier than the last play does not hold an effect back.
    at(100ms);
    push_and_settle({fx(SoundEffect::Cluck)});
    EXPECT_EQ(take_queued(samples()), cluck);
}

TEST_F(AudioThreadTest, KeepsTheNewestCommandsWhileTheThreadIsBusy) {
    start({std::uint32_t{1000}}, full_volume(), /*hold=*/true);  // the thread waits in its first open
    std::vector<AudioEvent> pushed;
    for (int i = 0; i < 300; ++i) {
        const auto e = AudioEvent::note(60, 100, 0.001f * float(i + 1));
        pushed.push_back(e);
        handle->push(e);
    }
    {
        auto& link = *handle->link();
        std::lock_guard lock(link.mutex);
        std::vector<AudioEvent> queued_events;
        link.commands.take_all(queued_events);
        EXPECT_EQ(queued_events, std::vector<AudioEvent>(pushed.begin() + 44, pushed.end()));
    }
    output->hold(false);
    open_and_settle();
}

TEST_F(AudioThreadTest, RestartsADeadDeviceOnceThenDrainsSilently) {
    start({std::uint32_t{1000}, std::uint32_t{1000}});
    open_and_settle();
    push_and_settle({fx(SoundEffect::Chirp)});
    take_queued(samples());

    output->fail("unplugged");
    open_and_settle(2);
    EXPECT_TRUE(handle->device_open());
    // Fresh cooldowns with the new stream: the chirp plays again at once.
    push_and_settle({fx(SoundEffect::Chirp)});
    EXPECT_EQ(take_queued(samples()), sfx::render_effect(SoundEffect::Chirp, 1000));

    output->fail("unplugged again");
    ASSERT_TRUE(eventually([&] { return !output->stream_alive(); }));
    ASSERT_TRUE(eventually([&] { return !handle->device_open(); }));
    // Silent: commands are still taken and discarded, and no device is tried again.
    for (int i = 0; i < 10; ++i) handle->push(fx(SoundEffect::Thunder));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(handle->link()->mutex);
        return handle->link()->commands.empty();
    }));
    EXPECT_EQ(output->opens(), 2);
    EXPECT_EQ(queued(samples()), 0u);
    handle.reset();  // shutdown ends the silent thread
}

TEST_F(AudioThreadTest, WithoutADeviceCommandsAreConsumed) {
    start({std::string("no card")});
    ASSERT_TRUE(output->wait_opens(1, false));
    for (int i = 0; i < 5; ++i) handle->push(fx(SoundEffect::Splosh));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(handle->link()->mutex);
        return handle->link()->commands.empty();
    }));
    EXPECT_FALSE(handle->device_open());
    EXPECT_EQ(queued(samples()), 0u);
    EXPECT_EQ(output->opens(), 1);
}

TEST_F(AudioThreadTest, ShutdownEndsThePlayingThreadAndReleasesTheStream) {
    start({std::uint32_t{48000}});
    open_and_settle();
    handle->push(fx(SoundEffect::Thunder));
    handle->shutdown();
    EXPECT_FALSE(handle->thread_started());
    EXPECT_FALSE(output->stream_alive());
    EXPECT_FALSE(handle->device_open());
    handle->shutdown();  // idempotent
}

TEST(AudioHandleStart, InitialSettingsFromTheConfig) {
    AudioConfig config;
    config.volume = 2.0f;
    config.waveform = "Sine";
    config.muted = true;
    auto output = std::make_shared<FakeOutput>(std::vector<OpenResult>{std::string("none")});
    AudioHandle handle = AudioHandle::start(config, output);
    EXPECT_EQ(handle.settings().volume.load(), 1.0f);
    EXPECT_EQ(handle.settings().waveform.load(), Waveform::Sine);
    EXPECT_TRUE(handle.settings().muted.load());
    // A moved handle still shuts its thread down exactly once.
    AudioHandle moved = std::move(handle);
    EXPECT_TRUE(moved.thread_started());
}

}  // namespace
}  // namespace zembrio
