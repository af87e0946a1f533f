// Runs on two threads: open_default_stream and the stream's destructor on the caller's (the
// audio thread), everything that touches COM on the stream's own device thread, which creates,
// uses and releases every WASAPI object in a multithreaded apartment of its own.
#include "src/platform/wasapi_win32.hpp"

#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>
#include "src/platform/win32.hpp"  // first: the COM and audio headers rely on it

#include <cstdint>
#include <cstdio>
#include <expected>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "core/util/format.hpp"
#include "src/audio/frames.hpp"
#include "src/platform/handle.hpp"

namespace zembrio::platform {
namespace {

using Microsoft::WRL::ComPtr;

// Requested buffer length: 20 ms, in 100-nanosecond units.
constexpr REFERENCE_TIME kBufferDuration = 200'000;
// How long the device thread waits for a buffer event before it checks the device anyway.
constexpr DWORD kEventTimeoutMs = 1000;

std::string hresult_text(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// "IAudioClient::Initialize failed (0x88890008)", with the two codes callers meet named.
std::string call_error(std::string_view call, HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
        return format("no output device ({} gave {})", call, hresult_text(hr));
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED) {
        return format("the output device went away ({} gave {})", call, hresult_text(hr));
    }
    return format("{} failed ({})", call, hresult_text(hr));
}

// The sample layout of a mix format we can write, or none.
std::optional<audio::SampleFormat> sample_format(const WAVEFORMATEX& f) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32) return audio::SampleFormat::Float32;
    if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16) return audio::SampleFormat::Pcm16;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        f.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) && f.wBitsPerSample == 32) {
            return audio::SampleFormat::Float32;
        }
        if (IsEqualGUID(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) && f.wBitsPerSample == 16) {
            return audio::SampleFormat::Pcm16;
        }
    }
    return std::nullopt;
}

struct CoTaskFormat {
    WAVEFORMATEX* p = nullptr;
    ~CoTaskFormat() { CoTaskMemFree(p); }
};

// What the device thread reports once the stream is running (its rate) or could not start.
using OpenOutcome = std::expected<std::uint32_t, std::string>;

class WasapiStream final : public audio::OutputStream {
  public:
    explicit WasapiStream(audio::StreamErrorCallback on_error) : on_error_(std::move(on_error)) {}

    ~WasapiStream() override {
        SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
    }

    // Starts the device thread and waits until it has the device running or has failed.
    std::expected<void, std::string> open() {
        stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stop_) return std::unexpected(format("CreateEventW failed ({})", GetLastError()));
        std::promise<OpenOutcome> ready;
        auto outcome = ready.get_future();
        try {
            thread_ = std::thread([this, ready = std::move(ready)]() mutable { run(ready); });
        } catch (const std::system_error& e) {
            return std::unexpected(format("the device thread could not be started: {}", e.what()));
        }
        OpenOutcome result = outcome.get();
        if (!result) return std::unexpected(result.error());
        rate_ = *result;
        return {};
    }

    std::uint32_t sample_rate() const override { return rate_; }

    void play(std::shared_ptr<audio::SampleSource> source) override {
        std::lock_guard lock(source_mutex_);
        source_ = std::move(source);
    }

  private:
    void run(std::promise<OpenOutcome>& ready) {
        const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(co)) {
            ready.set_value(std::unexpected(call_error("CoInitializeEx", co)));
            return;
        }
        {
            Device device;
            if (auto opened = start_device(device); !opened) {
                ready.set_value(std::unexpected(opened.error()));
            } else {
                ready.set_value(device.rate);
                pump(device);
                device.client->Stop();
            }
        }  // every COM object goes before the apartment
        CoUninitialize();
    }

    struct Device {
        ComPtr<IAudioClient> client;
        ComPtr<IAudioRenderClient> render;
        UniqueHandle buffer_event;
        UINT32 buffer_frames = 0;
        std::uint32_t rate = 0;
        std::uint16_t channels = 0;
        audio::SampleFormat format = audio::SampleFormat::Float32;
    };

    std::expected<void, std::string> start_device(Device& d) {
        ComPtr<IMMDeviceEnumerator> enumerator;
        HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      IID_PPV_ARGS(enumerator.GetAddressOf()));
        if (FAILED(hr)) return std::unexpected(call_error("CoCreateInstance(MMDeviceEnumerator)", hr));
        ComPtr<IMMDevice> endpoint;
        hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.GetAddressOf());
        if (FAILED(hr))
            return std::unexpected(call_error("IMMDeviceEnumerator::GetDefaultAudioEndpoint", hr));
        hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(d.client.GetAddressOf()));
        if (FAILED(hr)) return std::unexpected(call_error("IMMDevice::Activate(IAudioClient)", hr));

        CoTaskFormat mix;
        hr = d.client->GetMixFormat(&mix.p);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::GetMixFormat", hr));
        const auto layout = sample_format(*mix.p);
        if (!layout || mix.p->nChannels == 0 || mix.p->nSamplesPerSec == 0) {
            return std::unexpected(format("unsupported mix format (tag {}, {} bits, {} channels, {} Hz)",
                                          mix.p->wFormatTag, mix.p->wBitsPerSample, mix.p->nChannels,
                                          mix.p->nSamplesPerSec));
        }
        d.format = *layout;
        d.channels = mix.p->nChannels;
        d.rate = mix.p->nSamplesPerSec;

        hr = d.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                  kBufferDuration, 0, mix.p, nullptr);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::Initialize", hr));
        d.buffer_event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!d.buffer_event) return std::unexpected(format("CreateEventW failed ({})", GetLastError()));
        hr = d.client->SetEventHandle(d.buffer_event.get());
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::SetEventHandle", hr));
        hr = d.client->GetBufferSize(&d.buffer_frames);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::GetBufferSize", hr));
        hr = d.client->GetService(IID_PPV_ARGS(d.render.GetAddressOf()));
        if (FAILED(hr))
            return std::unexpected(call_error("IAudioClient::GetService(IAudioRenderClient)", hr));

        // Start on a buffer of silence, so the first period does not underrun.
        BYTE* data = nullptr;
        hr = d.render->GetBuffer(d.buffer_frames, &data);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioRenderClient::GetBuffer", hr));
        hr = d.render->ReleaseBuffer(d.buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioRenderClient::ReleaseBuffer", hr));
        hr = d.client->Start();
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::Start", hr));
        return {};
    }

    // Refills the device buffer on every event until stopped. The first failure is reported
    // once through the error callback; the thread then only waits to be stopped.
    void pump(Device& d) {
        const HANDLE waits[2] = {stop_.get(), d.buffer_event.get()};
        for (;;) {
            const DWORD r = WaitForMultipleObjects(2, waits, FALSE, kEventTimeoutMs);
            if (r == WAIT_OBJECT_0) return;
            if (r == WAIT_FAILED) {
                report(format("WaitForMultipleObjects failed ({})", GetLastError()));
                break;
            }
            // A buffer event, or a quiet second: a vanished device shows in the padding.
            if (auto refilled = refill(d); !refilled) {
                report(refilled.error());
                break;
            }
        }
        WaitForSingleObject(stop_.get(), INFINITE);
    }

    std::expected<void, std::string> refill(Device& d) {
        UINT32 padding = 0;
        HRESULT hr = d.client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioClient::GetCurrentPadding", hr));
        const UINT32 frames = d.buffer_frames - padding;
        if (frames == 0) return {};
        BYTE* data = nullptr;
        hr = d.render->GetBuffer(frames, &data);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioRenderClient::GetBuffer", hr));
        std::shared_ptr<audio::SampleSource> source;
        {
            std::lock_guard lock(source_mutex_);
            source = source_;
        }
        DWORD flags = 0;
        if (source) {
            const std::size_t bytes = std::size_t{frames} * d.channels * audio::bytes_per_sample(d.format);
            audio::fill_frames(*source, std::span(reinterpret_cast<std::byte*>(data), bytes), frames,
                               d.channels, d.format);
        } else {
            flags = AUDCLNT_BUFFERFLAGS_SILENT;
        }
        hr = d.render->ReleaseBuffer(frames, flags);
        if (FAILED(hr)) return std::unexpected(call_error("IAudioRenderClient::ReleaseBuffer", hr));
        return {};
    }

    void report(const std::string& error) {
        if (on_error_) on_error_(error);
    }

    audio::StreamErrorCallback on_error_;
    UniqueHandle stop_;
    std::thread thread_;
    std::uint32_t rate_ = 0;
    std::mutex source_mutex_;
    std::shared_ptr<audio::SampleSource> source_;
};

class WasapiOutput final : public audio::OutputLayer {
  public:
    std::expected<std::unique_ptr<audio::OutputStream>, std::string> open_default_stream(
        audio::StreamErrorCallback on_error) override {
        auto stream = std::make_unique<WasapiStream>(std::move(on_error));
        if (auto opened = stream->open(); !opened) return std::unexpected(opened.error());
        return stream;
    }
};

}  // namespace

std::shared_ptr<audio::OutputLayer> wasapi_output() { return std::make_shared<WasapiOutput>(); }

}  // namespace zembrio::platform
