// The seam between the audio thread and a platform's sound output: a layer opens the default
// output device's stream, which pulls mono samples from one source on a device thread of its
// own and reports a failure of the running stream through the error callback (also on that
// thread). The Windows layer is src/platform/wasapi.hpp; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zembrio::audio {

// An endless sample source. `next` is called on the device thread for every sample; it must
// not block for long.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    virtual float next() = 0;
    virtual std::uint16_t channels() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
};

// Called on the device thread with the text of a failure that ended the stream's playback.
using StreamErrorCallback = std::function<void(std::string_view error)>;

// An open output stream. Destroying it stops its device thread and releases the device; the
// error callback is not called after that.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // The rate at which the stream pulls its source, samples per second.
    virtual std::uint32_t sample_rate() const = 0;
    // Starts pulling `source` (mono, at sample_rate()); the stream plays silence until then.
    // The layer duplicates the mono samples into every channel of the device.
    virtual void play(std::shared_ptr<SampleSource> source) = 0;
};

class OutputLayer {
  public:
    virtual ~OutputLayer() = default;
    // Opens the default output device in its default format, or gives the reason it could not.
    virtual std::expected<std::unique_ptr<OutputStream>, std::string> open_default_stream(
        StreamErrorCallback on_error) = 0;
};

}  // namespace zembrio::audio
