// The drawing editor's track worker: an unnamed, detached thread that saves and loads note
// tracks and writes the track the parade plays into config.toml, one request at a time in
// the order sent, so the editor's window never waits for the disk.
#pragma once

#include <filesystem>

#include "core/editor/state.hpp"
#include "src/assets/workers.hpp"
#include "src/channel.hpp"

namespace zembrio::track_worker {

struct TrackJob {
    std::filesystem::path tracks_dir;
    std::filesystem::path config_path;
    editor::TrackRequest request;
};

// One job's answer.
editor::TrackReply run_job(const TrackJob& job);

void run(Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies);

WorkerLink<TrackJob, editor::TrackReply> start();

// The state's track hooks over the folder: list, load and save on the calling thread.
void install_hooks(editor::EditorHooks& hooks, const std::filesystem::path& tracks_dir);

}  // namespace zembrio::track_worker
