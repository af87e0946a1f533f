// Sound output on Windows: WASAPI in shared mode on the default render endpoint.
#pragma once

#include <memory>

#include "src/audio/output.hpp"

namespace zembrio::platform {

// The output layer for the audio thread. Each stream runs an event-driven device thread in
// the mix format's rate and channel count (mono duplicated into every channel, 32-bit float or
// 16-bit PCM as the mix format asks); a device that goes away reports a stream error.
std::shared_ptr<audio::OutputLayer> wasapi_output();

}  // namespace zembrio::platform
