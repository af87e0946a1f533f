#include "src/editor/track_worker.hpp"

#include <utility>
#include <variant>

#include "core/util/overloaded.hpp"
#include "src/cli/track_verbs.hpp"
#include "src/store/track_store.hpp"

namespace zembrio::track_worker {

namespace reply = editor::track_reply;
namespace request = editor::track_request;

editor::TrackReply run_job(const TrackJob& job) {
    return std::visit(
        Overloaded{
            [&](const request::Save& r) -> editor::TrackReply {
                if (auto saved = track::save(job.tracks_dir, r.name, r.notes); !saved)
                    return reply::Failed{"SAVE", saved.error().message()};
                return reply::Saved{r.name, r.edits};
            },
            [&](const request::Load& r) -> editor::TrackReply {
                auto loaded = track::load(job.tracks_dir, r.name);
                if (!loaded) return reply::Failed{"LOAD", loaded.error().message()};
                return reply::Loaded{r.name, std::move(*loaded)};
            },
            [&](const request::Select& r) -> editor::TrackReply {
                if (!track::validate_name(r.name)) return reply::Failed{"SELECT", "TRACK NAME INVALID"};
                if (auto set = cli::set_track_key(job.config_path, r.name); !set)
                    return reply::Failed{"SELECT", set.error()};
                return reply::Selected{r.name};
            },
        },
        job.request);
}

void run(Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies) {
    while (auto job = jobs.recv()) {
        if (!replies.send(run_job(*job))) return;
    }
}

WorkerLink<TrackJob, editor::TrackReply> start() {
    return start_worker<TrackJob, editor::TrackReply>(
        nullptr, "editor: the track worker could not be started",
        [](Receiver<TrackJob> jobs, Sender<editor::TrackReply> replies) { run(std::move(jobs), std::move(replies)); });
}

void install_hooks(editor::EditorHooks& hooks, const std::filesystem::path& tracks_dir) {
    hooks.list_tracks = [tracks_dir] { return track::list(tracks_dir); };
    hooks.load_track = [tracks_dir](std::string_view name) { return track::load(tracks_dir, name); };
    hooks.save_track = [tracks_dir](std::string_view name, const NoteMap& notes) {
        return track::save(tracks_dir, name, notes);
    };
}

}  // namespace zembrio::track_worker
