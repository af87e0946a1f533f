// Runs one audio thread scenario in a fresh process, so its trace lines can be read:
//   audio_probe cooldown | no-device | die-twice | die-then-none     (scripted fake device)
//   audio_probe wasapi SECONDS                                          (Windows: the real layer)
//   audio_probe latency COUNT                                          (Windows: the real layer)
//   audio_probe wav FOLDER    (each effect and a note run as 48 kHz 16-bit mono WAV files, to listen to)
// The wasapi scenario plays a cluck at full volume, then a squeak, each followed by SECONDS/2
// of silence as the device counts it, and prints "device_open=0|1" and "shutdown=ok" on
// standard output. The latency scenario pushes COUNT
// clucks and prints, for each, the milliseconds until its samples were queued and until the
// device took the first of them ("latency queued=Q taken=T").
#include <atomic>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/audio/sfx.hpp"
#include "core/config.hpp"
#include "src/audio/audio.hpp"
#include "src/audio/frames.hpp"
#include "tests/support/fake_audio.hpp"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "src/platform/thread_name_win32.hpp"
#include "src/platform/trace_win32.hpp"
#include "src/platform/wasapi_win32.hpp"
#endif

using namespace std::chrono_literals;
using zembrio::AudioConfig;
using zembrio::AudioEvent;
using zembrio::AudioHandle;
using zembrio::SoundEffect;
using zembrio::testing::FakeClock;
using zembrio::testing::FakeOutput;
using zembrio::testing::OpenResult;

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "audio_probe: %s\n", what);
    return 3;
}

int run_fake(const std::string& scenario) {
    std::vector<OpenResult> script;
    if (scenario == "cooldown") {
        script = {std::uint32_t{1000}};
    } else if (scenario == "no-device") {
        script = {std::string("no card")};
    } else if (scenario == "die-twice") {
        script = {std::uint32_t{1000}, std::uint32_t{1000}};
    } else if (scenario == "die-then-none") {
        script = {std::uint32_t{1000}, std::string("gone")};
    } else {
        return fail("unknown scenario");
    }
    FakeClock clock;
    auto output = std::make_shared<FakeOutput>(script);
    AudioHandle handle = AudioHandle::start(AudioConfig{}, output, clock.function());
    if (scenario == "no-device") {
        if (!output->wait_opens(1, false)) return fail("no open");
        return 0;  // the shutdown in the handle's destructor ends the silent thread
    }
    if (!output->wait_opens(1, true) || !clock.settle()) return fail("no stream");
    if (scenario == "cooldown") {
        for (int i = 0; i < 5; ++i) handle.push(AudioEvent::effect(SoundEffect::Cluck));
        handle.push(AudioEvent::effect(SoundEffect::Splosh));
        if (!clock.settle()) return fail("no cycle");
        return 0;
    }
    output->fail("unplugged");
    if (scenario == "die-then-none") {
        if (!output->wait_opens(2, false)) return fail("no reopen");
        return 0;
    }
    if (!output->wait_opens(2, true) || !clock.settle()) return fail("no reopen");
    output->fail("unplugged again");
    while (handle.device_open()) std::this_thread::sleep_for(1ms);
    return 0;
}

void put_le(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples) {
    constexpr std::uint32_t rate = 48000;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);        // format chunk size
    put_le(out, 1, 2);         // PCM
    put_le(out, 1, 2);         // mono
    put_le(out, rate, 4);      // frames per second
    put_le(out, rate * 2, 4);  // bytes per second
    put_le(out, 2, 2);         // bytes per frame
    put_le(out, 16, 2);        // bits per sample
    out.write("data", 4);
    put_le(out, data_bytes, 4);
    for (float s : samples) put_le(out, static_cast<std::uint16_t>(zembrio::audio::to_pcm16(s)), 2);
    return static_cast<bool>(out);
}

int run_wav(const std::filesystem::path& folder) {
    using zembrio::sfx::effect_name;
    std::filesystem::create_directories(folder);
    for (int e = 0; e < 5; ++e) {
        const auto effect = static_cast<SoundEffect>(e);
        std::string name(effect_name(effect));
        for (auto& c : name) c = static_cast<char>(c - 'A' + 'a');
        if (!write_wav(folder / (name + ".wav"), zembrio::sfx::render_effect(effect, 48000)))
            return fail("write");
    }
    // A rising scale, one strip step per note, in each voice.
    for (int v = 0; v < 3; ++v) {
        const auto voice = static_cast<zembrio::Waveform>(v);
        std::vector<float> run;
        for (std::uint8_t pitch : {60, 62, 64, 65, 67, 69, 71, 72}) {
            const auto note =
                zembrio::sfx::render_note(pitch, 100, 0.16666667f, voice, zembrio::sfx::kNoteEnvelope, 48000);
            run.insert(run.end(), note.begin(), note.end());
        }
        const std::string name = "notes-" + std::string(zembrio::sfx::waveform_name(voice)) + ".wav";
        if (!write_wav(folder / name, run)) return fail("write");
    }
    return 0;
}

#ifdef _WIN32
std::size_t queued(const AudioHandle& handle) {
    std::lock_guard lock(handle.link()->samples.mutex);
    return handle.link()->samples.samples.size();
}

// What the device has pulled from the audio thread's source: every sample, and the count at
// the last one that was not silent. The device pulls only as it plays, so these are its clock.
struct Pulled {
    std::atomic<std::uint64_t> samples{0};
    std::atomic<std::uint64_t> at_sound{0};
    std::atomic<std::uint32_t> rate{0};
};

class CountingSource final : public zembrio::audio::SampleSource {
  public:
    CountingSource(std::shared_ptr<SampleSource> inner, std::shared_ptr<Pulled> pulled)
        : inner_(std::move(inner)), pulled_(std::move(pulled)) {}
    float next() override {
        const float sample = inner_->next();
        const auto n = pulled_->samples.fetch_add(1) + 1;
        if (sample != 0.0f) pulled_->at_sound.store(n);
        return sample;
    }
    std::uint16_t channels() const override { return inner_->channels(); }
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }

  private:
    std::shared_ptr<SampleSource> inner_;
    std::shared_ptr<Pulled> pulled_;
};

class CountingStream final : public zembrio::audio::OutputStream {
  public:
    CountingStream(std::unique_ptr<OutputStream> inner, std::shared_ptr<Pulled> pulled)
        : inner_(std::move(inner)), pulled_(std::move(pulled)) {}
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    void play(std::shared_ptr<zembrio::audio::SampleSource> source) override {
        pulled_->rate.store(inner_->sample_rate());
        inner_->play(std::make_shared<CountingSource>(std::move(source), pulled_));
    }

  private:
    std::unique_ptr<OutputStream> inner_;
    std::shared_ptr<Pulled> pulled_;
};

class CountingLayer final : public zembrio::audio::OutputLayer {
  public:
    CountingLayer(std::shared_ptr<OutputLayer> inner, std::shared_ptr<Pulled> pulled)
        : inner_(std::move(inner)), pulled_(std::move(pulled)) {}
    std::expected<std::unique_ptr<zembrio::audio::OutputStream>, std::string> open_default_stream(
        zembrio::audio::StreamErrorCallback on_error) override {
        auto stream = inner_->open_default_stream(std::move(on_error));
        if (!stream) return std::unexpected(stream.error());
        return std::make_unique<CountingStream>(std::move(*stream), pulled_);
    }

  private:
    std::shared_ptr<OutputLayer> inner_;
    std::shared_ptr<Pulled> pulled_;
};

// Plays an effect and waits until the device has played it whole and then `seconds` of
// silence, by what the device pulled rather than by the wall clock: a late audio thread or a
// loaded machine only makes the wait longer. False when the device stops pulling.
bool play_and_wait(AudioHandle& handle, const Pulled& pulled, SoundEffect effect, double seconds) {
    const std::uint64_t before = pulled.at_sound.load();
    handle.push(AudioEvent::effect(effect));
    // A deadline against a device that stopped, not a speed goal.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto wait_for = [&](auto done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    // The effect is queued whole at once; once some of it played and the queue is empty, the
    // rest is in the source's batch, which the silence after it pushes out.
    if (!wait_for([&] { return pulled.at_sound.load() != before && queued(handle) == 0; })) return false;
    const auto tail = static_cast<std::uint64_t>(seconds * pulled.rate.load());
    const std::uint64_t until = pulled.samples.load() + zembrio::audio::kBatchSize + tail;
    return wait_for([&] { return pulled.samples.load() >= until; });
}

int run_wasapi(double seconds) {
    AudioConfig config;
    config.volume = 1.0f;
    auto pulled = std::make_shared<Pulled>();
    AudioHandle handle = AudioHandle::start(
        config, std::make_shared<CountingLayer>(zembrio::platform::wasapi_output(), pulled));
    // Opening takes a moment; a device that never opens means the thread went silent.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!handle.device_open() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const bool open = handle.device_open();
    if (open) {
        if (!play_and_wait(handle, *pulled, SoundEffect::Cluck, seconds / 2) ||
            !play_and_wait(handle, *pulled, SoundEffect::Squeak, seconds / 2))
            return fail("the device stopped playing");
    } else {
        // Nothing plays: the silent thread only drains the commands.
        handle.push(AudioEvent::effect(SoundEffect::Cluck));
        handle.push(AudioEvent::effect(SoundEffect::Squeak));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    std::printf("device_open=%d\n", open ? 1 : 0);
    handle.shutdown();
    std::printf("shutdown=ok\n");
    std::fflush(stdout);
    return 0;
}

int run_latency(int count) {
    AudioHandle handle = AudioHandle::start(AudioConfig{}, zembrio::platform::wasapi_output());
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!handle.device_open() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    if (!handle.device_open()) return fail("no device");
    std::this_thread::sleep_for(300ms);
    using Ms = std::chrono::duration<double, std::milli>;
    for (int i = 0; i < count; ++i) {
        const auto pushed = std::chrono::steady_clock::now();
        handle.push(AudioEvent::effect(SoundEffect::Cluck));
        std::size_t n = 0;
        while ((n = queued(handle)) == 0) std::this_thread::yield();
        const auto in_queue = std::chrono::steady_clock::now();
        while (queued(handle) >= n) std::this_thread::yield();
        const auto taken = std::chrono::steady_clock::now();
        std::printf("latency queued=%.2f taken=%.2f\n", Ms(in_queue - pushed).count(), Ms(taken - pushed).count());
        std::this_thread::sleep_for(600ms);  // past the cooldown and the sound itself
    }
    std::fflush(stdout);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    zembrio::platform::install_trace_backend();
    zembrio::platform::install_thread_namer();
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n"
#endif
    if (argc < 2) return fail("no scenario");
    const std::string scenario = argv[1];
    if (scenario == "wav") return argc > 2 ? run_wav(argv[2]) : fail("no folder");
    if (scenario == "wasapi") {
#ifdef _WIN32
        return run_wasapi(argc > 2 ? std::stod(argv[2]) : 1.0);
#else
        return fail("wasapi is Windows only");
#endif
    }
    if (scenario == "latency") {
#ifdef _WIN32
        return run_latency(argc > 2 ? std::stoi(argv[2]) : 5);
#else
        return fail("latency is Windows only");
#endif
    }
    return run_fake(scenario);
}
