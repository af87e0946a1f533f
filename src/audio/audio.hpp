// The parade's sound: the audio thread "zembrio-audio", its command queue and the sample
// queue that the output device drains.
//
// Threads: the parade window's main thread starts the handle, pushes commands and writes the
// settings; the audio thread takes the commands, synthesizes whole sounds and appends them to
// the sample queue; the output layer's device thread pulls the queue through a QueueSource and
// reports stream failures. The command queue's mutex lies between the first two, the sample
// queue's between the last two; no thread holds both.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/audio/event.hpp"
#include "core/config.hpp"
#include "src/audio/output.hpp"

namespace zembrio {

// Samples waiting for the device, oldest first; never more than a quarter second of them.
struct SampleQueue {
    std::mutex mutex;
    std::deque<float> samples;
};

namespace audio {

inline constexpr std::size_t kCommandCapacity = 256;
inline constexpr std::size_t kBatchSize = 512;
inline constexpr float kEffectCooldown = 0.35f;
inline constexpr std::chrono::milliseconds kWaitSlice{25};

// A monotonic clock; tests inject their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The commands from the frame loop, at most 256; room for them is allocated once.
class CommandQueue {
  public:
    // Appends the event; a full queue first drops its oldest command.
    void push(const AudioEvent& event);
    // Moves every queued command, oldest first, to the end of `out`.
    void take_all(std::vector<AudioEvent>& out);
    void clear();
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

  private:
    std::array<AudioEvent, kCommandCapacity> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Everything the parade window shares with the audio thread.
struct AudioLink {
    std::mutex mutex;  // guards `commands`
    std::condition_variable wake;
    CommandQueue commands;
    SampleQueue samples;
    AudioShared settings;
    std::atomic<bool> device_open{false};
    std::atomic<bool> shutdown{false};
    std::shared_ptr<OutputLayer> output;
    Clock clock;
};

// The thread body: plays until shutdown, restarting a dead device once, then silent.
void device_thread(std::shared_ptr<AudioLink> link);
// Takes and discards commands until shutdown.
void drain_silently(AudioLink& link);
// Appends as many samples as fit under trunc(rate × 0.25) queued samples; drops the rest.
void push_samples(SampleQueue& queue, std::span<const float> samples, std::uint32_t rate);
// The stream's error callback: a warning trace, then the died flag.
void on_stream_error(std::atomic<bool>& died, std::string_view error);
// Stores the [audio] volume (clamped to 0..1, 0 when not finite), mute and voice (triangle
// when the text names none); used at start and by the live reload.
void apply_config(AudioShared& settings, const AudioConfig& config);

enum class SeekError : std::uint8_t { NotSupported };

// The source the output device pulls: the sample queue in batches of up to 512, with the
// volume and mute applied as each sample is played. Silence while nothing is queued.
class QueueSource final : public SampleSource {
  public:
    QueueSource(std::shared_ptr<SampleQueue> queue, std::shared_ptr<const AudioShared> settings,
                std::uint32_t rate);
    float next() override;
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return rate_; }
    // Endless, and not seekable.
    std::optional<std::chrono::duration<double>> total_duration() const { return std::nullopt; }
    std::expected<void, SeekError> try_seek(std::chrono::duration<double>) {
        return std::unexpected(SeekError::NotSupported);
    }

  private:
    std::shared_ptr<SampleQueue> queue_;
    std::shared_ptr<const AudioShared> settings_;
    std::uint32_t rate_;
    std::array<float, kBatchSize> batch_{};
    std::size_t batch_len_ = 0;
    std::size_t batch_pos_ = 0;
};

}  // namespace audio

// The parade window's hold on the audio thread. Destroying it (or shutdown()) sets the
// shutdown flag, wakes the thread and joins it.
class AudioHandle {
  public:
    // Creates the shared state and starts "zembrio-audio" playing through `output`. When the
    // thread cannot be created the handle still takes commands, keeping the newest 256.
    static AudioHandle start(const AudioConfig& config, std::shared_ptr<audio::OutputLayer> output,
                             audio::Clock clock = {});

    AudioHandle(AudioHandle&&) noexcept = default;
    AudioHandle& operator=(AudioHandle&&) noexcept;
    AudioHandle(const AudioHandle&) = delete;
    AudioHandle& operator=(const AudioHandle&) = delete;
    ~AudioHandle();

    // Queues one scene event and wakes the audio thread.
    void push(const AudioEvent& event);
    // The live settings (volume, mute, voice), read by the audio and device threads.
    AudioShared& settings() { return link_->settings; }
    // True while an output device is playing the queue.
    bool device_open() const { return link_->device_open.load(); }
    bool thread_started() const { return thread_.joinable(); }
    // The state shared with the audio thread (queues, flags), for diagnostics and tests.
    const std::shared_ptr<audio::AudioLink>& link() const { return link_; }
    // Sets shutdown, wakes every waiter and joins the thread; idempotent.
    void shutdown();

  private:
    explicit AudioHandle(std::shared_ptr<audio::AudioLink> link) : link_(std::move(link)) {}
    std::shared_ptr<audio::AudioLink> link_;
    std::thread thread_;
};

}  // namespace zembrio
