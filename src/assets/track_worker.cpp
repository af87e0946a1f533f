#include "src/assets/track_worker.hpp"

#include <utility>
#include <variant>

#include "core/editor/note_strip.hpp"
#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/config/config_files.hpp"
#include "src/store/track_store.hpp"

namespace zembrio {

namespace fs = std::filesystem;

namespace host {

editor::TrackReply run_track_job(const TrackJob& job) {
    using namespace editor;
    return std::visit(Overloaded{
                          [&](const track_request::Save& r) -> TrackReply {
                              if (auto saved = track::save(job.tracks_dir, r.name, r.notes); !saved)
                                  return track_reply::Failed{"SAVE", saved.error().message()};
                              return track_reply::Saved{r.name, r.edits};
                          },
                          [&](const track_request::Load& r) -> TrackReply {
                              auto loaded = track::load(job.tracks_dir, r.name);
                              if (!loaded) return track_reply::Failed{"LOAD", loaded.error().message()};
                              return track_reply::Loaded{r.name, std::move(*loaded)};
                          },
                          [&](const track_request::Select& r) -> TrackReply {
                              if (!track::validate_name(r.name))
                                  return track_reply::Failed{"SELECT", "TRACK NAME INVALID"};
                              if (auto set = config_edit::set_key_in_file(job.config_path, "audio", "track",
                                                                          format("\"{}\"", r.name));
                                  !set)
                                  return track_reply::Failed{"SELECT", set.error().text()};
                              return track_reply::Selected{r.name};
                          },
                      },
                      job.request);
}

}  // namespace host

namespace track_worker {

void run(Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies) {
    while (auto job = jobs.recv()) {
        if (!replies.send(host::run_track_job(*job))) return;
    }
}

WorkerLink<TrackJob, editor::TrackReply> start() {
    return start_worker<TrackJob, editor::TrackReply>(
        nullptr, "editor: the track worker could not be started",
        [](Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies) {
            run(std::move(jobs), std::move(replies));
        });
}

}  // namespace track_worker

void EditorTracks::send_request(editor::EditorState& state) {
    auto request = std::exchange(state.trk.track_request, std::nullopt);
    if (!request) return;
    const auto fail = [&](std::string_view error) {
        editor::apply_track_reply(
            state,
            editor::track_reply::Failed{std::string(editor::track_action_word(*request)), std::string(error)},
            editor::now(state));
    };
    if (!folder) return fail("NO TRACK FOLDER");
    if (!config_path) return fail("NO CONFIG FILE");
    if (!worker) return fail("NO TRACK WORKER");
    const std::string action(editor::track_action_word(*request));
    if (!worker->requests.send(TrackJob{*folder, *config_path, std::move(*request)})) {
        trace::warn("editor: the track worker is gone");
        worker.reset();
        editor::apply_track_reply(state, editor::track_reply::Failed{action, "NO TRACK WORKER"},
                                  editor::now(state));
    }
}

void EditorTracks::take_replies(editor::EditorState& state) {
    if (!worker) return;
    for (auto& reply : worker->replies.drain()) editor::apply_track_reply(state, reply, editor::now(state));
}

void EditorTracks::install_hooks(editor::EditorState& state) const {
    if (!folder) return;
    const fs::path dir = *folder;
    state.hooks.list_tracks = [dir] { return track::list(dir); };
    state.hooks.load_track = [dir](std::string_view name) { return track::load(dir, name); };
    state.hooks.save_track = [dir](std::string_view name, const NoteMap& notes) {
        return track::save(dir, name, notes);
    };
}

}  // namespace zembrio
