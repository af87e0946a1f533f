// The drawing editor's track worker: an unnamed, detached thread that saves and loads
// note tracks and writes the chosen track into config.toml, one job at a time in the
// order sent, so the editor's window never waits for the disk; and the window thread's
// side of it (forwarding the state's queued request, applying the replies, the close).
#pragma once

#include <filesystem>
#include <optional>

#include "core/editor/state.hpp"
#include "src/assets/workers.hpp"
#include "src/channel.hpp"

namespace zembrio {

struct TrackJob {
    std::filesystem::path tracks_dir;
    std::filesystem::path config_path;
    editor::TrackRequest request;
};

namespace host {

// One job on this thread. SELECT writes [audio] track under config.toml's lock, so it
// never interleaves with the window thread's settings and assignment writes.
editor::TrackReply run_track_job(const TrackJob& job);

}  // namespace host

namespace track_worker {

void run(Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies);

WorkerLink<TrackJob, editor::TrackReply> start();

}  // namespace track_worker

// What the editor's window thread keeps of its tracks: the folder and config.toml's path
// (none when they could not be resolved) and the worker's ends (none once it is gone).
struct EditorTracks {
    std::optional<std::filesystem::path> folder;
    std::optional<std::filesystem::path> config_path;
    std::optional<WorkerLink<TrackJob, editor::TrackReply>> worker;

    // Sends the queued request, or applies its failure when it cannot go: "NO TRACK
    // FOLDER", "NO CONFIG FILE", "NO TRACK WORKER" (a failed send warns "editor: the track
    // worker is gone" and forgets the worker).
    void send_request(editor::EditorState& state);
    // Every reply that has arrived, without waiting.
    void take_replies(editor::EditorState& state);
    // The state's hooks over the folder: listing, the configured load and the closing save.
    void install_hooks(editor::EditorState& state) const;
};

}  // namespace zembrio
