// The clipboard shot worker: a frame onto the clipboard as a device-independent bitmap and
// into last_shot.png. Its own unnamed thread; it shares only the two channel ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/channel.hpp"

namespace zembrio::clipboard {

struct ShotRequest {
    std::vector<std::uint8_t> pixels;  // RGBA, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::filesystem::path target;
};

// None when the clipboard and the PNG copy both succeeded, else the failure text.
using ShotAnswer = std::optional<std::string>;

// Answers each request in order; ends when the requests close or nobody takes answers.
void shot_worker(Receiver<ShotRequest> requests, Sender<ShotAnswer> answers);

// One request's clipboard and PNG work, on the calling thread.
ShotAnswer copy_shot(const ShotRequest& request);

}  // namespace zembrio::clipboard
