#include "src/audio/audio.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <system_error>

#include "core/audio/sfx.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/numeric.hpp"
#include "src/thread_name.hpp"

namespace zembrio {
namespace audio {
namespace {

constexpr std::size_t kEffectCount = 5;

// When each effect last played, in seconds since the device was opened.
struct EffectCooldowns {
    struct Entry {
        bool played = false;
        float last = 0.0f;
    };
    std::array<Entry, kEffectCount> entries{};
};

float seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<float>(to - from).count();
}

// Renders one command at `rate` and queues its samples.
void play_command(AudioLink& link, const AudioEvent& command, EffectCooldowns& cooldowns, float now,
                  Waveform voice, std::uint32_t rate) {
    if (command.is_note()) {
        const auto samples = sfx::render_note(command.pitch(), command.velocity, command.duration, voice,
                                              sfx::kNoteEnvelope, rate);
        push_samples(link.samples, samples, rate);
        return;
    }
    // The scene emits only the five effects; any other number is ignored rather than trusted.
    if (command.id >= kEffectCount) return;
    const SoundEffect effect = command.sound_effect();
    auto& entry = cooldowns.entries[command.id];
    if (entry.played && now >= entry.last && now - entry.last < kEffectCooldown) {
        trace::info(format("audio: the {} is on cooldown", sfx::effect_name(effect)));
        return;
    }
    entry = {true, now};
    const auto samples = sfx::render_effect(effect, rate);
    push_samples(link.samples, samples, rate);
}

// Plays on one open stream until shutdown or until the stream reports that it died.
void play_stream(AudioLink& link, OutputStream& stream, const std::atomic<bool>& died) {
    const std::uint32_t rate = stream.sample_rate();
    EffectCooldowns cooldowns;
    std::vector<AudioEvent> taken;
    taken.reserve(kCommandCapacity);
    const auto opened_at = link.clock();
    while (!link.shutdown.load() && !died.load()) {
        // Read once per cycle, before any waiting.
        const float now = seconds_between(opened_at, link.clock());
        const Waveform voice = link.settings.waveform.load();
        {
            std::unique_lock lock(link.mutex);
            if (link.commands.empty() && !link.shutdown.load()) link.wake.wait_for(lock, kWaitSlice);
            link.commands.take_all(taken);
        }
        // Rendering happens outside both locks.
        for (const AudioEvent& command : taken) play_command(link, command, cooldowns, now, voice, rate);
        taken.clear();
    }
}

}  // namespace

void CommandQueue::push(const AudioEvent& event) {
    if (count_ == ring_.size()) {
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    ring_[(head_ + count_) % ring_.size()] = event;
    ++count_;
}

void CommandQueue::take_all(std::vector<AudioEvent>& out) {
    for (std::size_t i = 0; i < count_; ++i) out.push_back(ring_[(head_ + i) % ring_.size()]);
    clear();
}

void CommandQueue::clear() {
    head_ = 0;
    count_ = 0;
}

void push_samples(SampleQueue& queue, std::span<const float> samples, std::uint32_t rate) {
    if (samples.empty()) return;
    std::lock_guard lock(queue.mutex);
    const auto limit = saturating_cast<std::size_t>(static_cast<float>(rate) * 0.25f);
    const std::size_t queued = queue.samples.size();
    const std::size_t room = queued >= limit ? 0 : limit - queued;
    const std::size_t n = std::min(room, samples.size());
    queue.samples.insert(queue.samples.end(), samples.begin(),
                         samples.begin() + static_cast<std::ptrdiff_t>(n));
}

void on_stream_error(std::atomic<bool>& died, std::string_view error) {
    trace::warn(format("audio: device error ({})", error));
    died.store(true);
}

void apply_config(AudioShared& settings, const AudioConfig& config) {
    const float volume = config.volume;
    settings.volume.store(std::isfinite(volume) ? clamp_float(volume, 0.0f, 1.0f) : 0.0f);
    settings.muted.store(config.muted);
    settings.waveform.store(parse_waveform(config.waveform).value_or(Waveform::Triangle));
}

void drain_silently(AudioLink& link) {
    while (!link.shutdown.load()) {
        std::unique_lock lock(link.mutex);
        if (link.commands.empty() && !link.shutdown.load()) link.wake.wait_for(lock, kWaitSlice);
        link.commands.clear();
    }
}

void device_thread(std::shared_ptr<AudioLink> link_ptr) {
    AudioLink& link = *link_ptr;
    // The source reads the queue and the settings through views that keep the link alive.
    const std::shared_ptr<SampleQueue> queue(link_ptr, &link.samples);
    const std::shared_ptr<const AudioShared> settings(link_ptr, &link.settings);
    unsigned restarts = 0;
    while (!link.shutdown.load()) {
        auto died = std::make_shared<std::atomic<bool>>(false);
        std::expected<std::unique_ptr<OutputStream>, std::string> opened =
            std::unexpected(std::string("no output layer"));
        if (link.output) {
            opened = link.output->open_default_stream(
                [died](std::string_view error) { on_stream_error(*died, error); });
        }
        if (!opened) {
            if (restarts == 0) {
                trace::info(format("audio: no device, running silent ({})", opened.error()));
            } else {
                trace::warn(format("audio: no device ({}), running silent", opened.error()));
            }
            drain_silently(link);
            return;
        }
        std::unique_ptr<OutputStream> stream = std::move(*opened);
        stream->play(std::make_shared<QueueSource>(queue, settings, stream->sample_rate()));
        link.device_open.store(true);
        trace::info(format("audio: the device is open, the voice is {}",
                           sfx::waveform_name(link.settings.waveform.load())));

        play_stream(link, *stream, *died);

        stream.reset();
        ++restarts;
        const bool died_now = !link.shutdown.load() && died->load();
        // Traced before the device is seen closed, so whoever waits for that sees the reason.
        if (died_now) {
            trace::warn(restarts == 1 ? "audio: the device died, restarting it once"
                                      : "audio: the device died again, giving up (silent)");
        }
        link.device_open.store(false);
        if (!died_now) return;
        if (restarts == 1) continue;
        drain_silently(link);
        return;
    }
}

QueueSource::QueueSource(std::shared_ptr<SampleQueue> queue, std::shared_ptr<const AudioShared> settings,
                         std::uint32_t rate)
    : queue_(std::move(queue)), settings_(std::move(settings)), rate_(rate) {}

float QueueSource::next() {
    if (batch_pos_ >= batch_len_) {
        batch_len_ = 0;
        batch_pos_ = 0;
        std::lock_guard lock(queue_->mutex);
        auto& q = queue_->samples;
        batch_len_ = std::min(q.size(), batch_.size());
        std::copy_n(q.begin(), batch_len_, batch_.begin());
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(batch_len_));
    }
    const float sample = batch_pos_ < batch_len_ ? batch_[batch_pos_++] : 0.0f;
    // Read as each sample plays, so a live change is heard within a batch; muted samples are
    // consumed all the same.
    if (settings_->muted.load()) return 0.0f;
    return sample * settings_->volume.load();
}

}  // namespace audio

AudioHandle AudioHandle::start(const AudioConfig& config, std::shared_ptr<audio::OutputLayer> output,
                               audio::Clock clock) {
    auto link = std::make_shared<audio::AudioLink>();
    audio::apply_config(link->settings, config);
    link->output = std::move(output);
    link->clock = clock ? std::move(clock) : audio::Clock(&std::chrono::steady_clock::now);
    AudioHandle handle(link);
    try {
        handle.thread_ = std::thread([link] {
            name_current_thread("zembrio-audio");
            audio::device_thread(link);
        });
    } catch (const std::system_error&) {
        // No thread: the parade is silent, and the queue keeps its newest commands.
    }
    return handle;
}

AudioHandle& AudioHandle::operator=(AudioHandle&& other) noexcept {
    if (this != &other) {
        shutdown();
        link_ = std::move(other.link_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

AudioHandle::~AudioHandle() { shutdown(); }

void AudioHandle::push(const AudioEvent& event) {
    assert(link_);
    {
        std::lock_guard lock(link_->mutex);
        link_->commands.push(event);
    }
    link_->wake.notify_one();
}

void AudioHandle::shutdown() {
    if (!link_) return;
    link_->shutdown.store(true);
    // Taking the lock orders the flag before a waiter's check, so the wake-up is never lost.
    { std::lock_guard lock(link_->mutex); }
    link_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace zembrio
