// A scripted output layer and a hand-moved clock for audio thread tests. The test thread
// stands in for the device thread: it pulls the open stream's source itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/audio/output.hpp"

namespace zembrio::testing {

// What the next open gives: a stream at a rate, or the failure text.
using OpenResult = std::variant<std::uint32_t, std::string>;

class FakeOutput : public audio::OutputLayer {
  public:
    // Opens follow `script`; once it runs out, every open fails with "script ended".
    explicit FakeOutput(std::vector<OpenResult> script) : script_(script.begin(), script.end()) {}

    std::expected<std::unique_ptr<audio::OutputStream>, std::string> open_default_stream(
        audio::StreamErrorCallback on_error) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
        ++opens_;
        changed_.notify_all();
        if (script_.empty()) return std::unexpected(std::string("script ended"));
        OpenResult next = std::move(script_.front());
        script_.pop_front();
        if (auto* error = std::get_if<std::string>(&next)) return std::unexpected(*error);
        auto stream = std::make_unique<Stream>(*this, std::get<std::uint32_t>(next));
        live_ = Live{stream.get(), std::move(on_error), nullptr};
        return stream;
    }

    // While held, opens wait (the audio thread stays before its first cycle).
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        held_ = on;
        changed_.notify_all();
    }

    // Waits until `n` opens have happened and, when `playing`, a source is attached.
    bool wait_opens(int n, bool playing) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return opens_ >= n && (!playing || (live_ && live_->source)); });
    }
    int opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    bool stream_alive() const {
        std::lock_guard lock(mutex_);
        return live_.has_value();
    }

    // Pulls `n` samples from the live stream's source (silence when none is attached).
    std::vector<float> pull(std::size_t n) {
        std::shared_ptr<audio::SampleSource> source;
        {
            std::lock_guard lock(mutex_);
            if (live_) source = live_->source;
        }
        std::vector<float> out(n, 0.0f);
        if (source) {
            for (auto& s : out) s = source->next();
        }
        return out;
    }
    std::shared_ptr<audio::SampleSource> source() const {
        std::lock_guard lock(mutex_);
        return live_ ? live_->source : nullptr;
    }

    // Reports a failure of the live stream, as a device thread would.
    void fail(std::string_view error) {
        audio::StreamErrorCallback callback;
        {
            std::lock_guard lock(mutex_);
            if (live_) callback = live_->on_error;
        }
        if (callback) callback(error);
    }

  private:
    struct Stream;
    struct Live {
        Stream* stream;
        audio::StreamErrorCallback on_error;
        std::shared_ptr<audio::SampleSource> source;
    };

    struct Stream : audio::OutputStream {
        Stream(FakeOutput& owner, std::uint32_t rate) : owner(owner), rate(rate) {}
        ~Stream() override {
            std::lock_guard lock(owner.mutex_);
            if (owner.live_ && owner.live_->stream == this) owner.live_.reset();
            owner.changed_.notify_all();
        }
        std::uint32_t sample_rate() const override { return rate; }
        void play(std::shared_ptr<audio::SampleSource> source) override {
            std::lock_guard lock(owner.mutex_);
            if (owner.live_ && owner.live_->stream == this) owner.live_->source = std::move(source);
            owner.changed_.notify_all();
        }
        FakeOutput& owner;
        std::uint32_t rate;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<OpenResult> script_;
    std::optional<Live> live_;
    int opens_ = 0;
    bool held_ = false;
};

// A clock that moves only when told; counts its reads so a test can wait for the audio
// thread's cycles (each cycle reads it once, before it waits for commands).
class FakeClock {
  public:
    audio::Clock function() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++reads_;
            read_.notify_all();
            return std::chrono::steady_clock::time_point(now_);
        };
    }
    void set(std::chrono::nanoseconds t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }
    // Returns once the audio thread has started two more cycles: everything pushed before the
    // call has then been taken and played.
    bool settle() {
        std::unique_lock lock(mutex_);
        const auto target = reads_ + 2;
        return read_.wait_for(lock, std::chrono::seconds(10), [&] { return reads_ >= target; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable read_;
    std::chrono::nanoseconds now_{0};
    std::uint64_t reads_ = 0;
};

}  // namespace zembrio::testing
