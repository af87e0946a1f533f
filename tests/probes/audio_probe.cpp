// Runs one audio thread scenario in a fresh process, so its trace lines can be read:
//   audio_probe cooldown | no-device | die-twice | die-then-none     (scripted fake device)
//   audio_probe wasapi SECONDS                                          (Windows: the real layer)
// The wasapi scenario plays a cluck at full volume, then a squeak, for SECONDS and prints
// "device_open=0|1" and "shutdown=ok" on standard output.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/config.hpp"
#include "src/audio/audio.hpp"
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

#ifdef _WIN32
int run_wasapi(double seconds) {
    AudioConfig config;
    config.volume = 1.0f;
    AudioHandle handle = AudioHandle::start(config, zembrio::platform::wasapi_output());
    // Opening takes a moment; a device that never opens means the thread went silent.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!handle.device_open() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    const bool open = handle.device_open();
    handle.push(AudioEvent::effect(SoundEffect::Cluck));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    handle.push(AudioEvent::effect(SoundEffect::Squeak));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    std::printf("device_open=%d\n", open ? 1 : 0);
    handle.shutdown();
    std::printf("shutdown=ok\n");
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
    if (scenario == "wasapi") {
#ifdef _WIN32
        return run_wasapi(argc > 2 ? std::stod(argv[2]) : 1.0);
#else
        return fail("wasapi is Windows only");
#endif
    }
    return run_fake(scenario);
}
