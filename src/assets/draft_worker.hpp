// The drawing editor's draft worker: an unnamed, detached thread that writes and deletes
// draft files one request at a time, in the order sent, so the editor's window never
// waits for the disk; and the window thread's side of it (sending the state's queued
// actions, taking the replies, the offer at start, Enter on an offer, the close).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/editor/state.hpp"
#include "src/assets/workers.hpp"
#include "src/channel.hpp"

namespace zembrio {

struct DraftRequest {
    std::filesystem::path folder;
    editor::DraftAction action;
};

struct DraftReply {
    std::string name;
    std::optional<std::string> error;  // none on success
};

namespace host {

// One action on the folder: a delete (a missing file is no error) or an atomic write;
// the failure's text, none on success.
std::optional<std::string> run_draft_request(const std::filesystem::path& folder,
                                             const editor::DraftAction& action);

// The drafts folder of the drawn folder, created with its parents; none on any failure.
std::optional<std::filesystem::path> editor_drafts_dir();

}  // namespace host

namespace draft_worker {

void run(Receiver<DraftRequest> requests, Sender<DraftReply> replies);

WorkerLink<DraftRequest, DraftReply> start();

}  // namespace draft_worker

// What the editor's window thread keeps of its drafts: the folder (none when it could
// not be resolved) and the worker's ends (none once the worker is gone).
struct EditorDrafts {
    std::optional<std::filesystem::path> folder;
    std::optional<WorkerLink<DraftRequest, DraftReply>> worker;

    // Sends every queued action; drops them without a folder or a worker. A failed send
    // warns "editor: the draft worker is gone" once and forgets the worker.
    void send_actions(editor::EditorState& state);
    // Every reply that has arrived, without waiting; failures reach the status line.
    void take_replies(editor::EditorState& state);
    // At start: the newest sprite draft is offered.
    void offer_newest(editor::EditorState& state) const;
    // Enter in DRAW while a draft is offered.
    void load_offered(editor::EditorState& state) const;
    // Closing: runs the queued actions on this thread (dropped without a folder).
    void run_on_close(editor::EditorState& state) const;
};

}  // namespace zembrio
