#include "src/assets/draft_worker.hpp"

#include <utility>
#include <variant>

#include "core/trace.hpp"
#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/host/folders.hpp"
#include "src/store/draft_store.hpp"

namespace zembrio {

namespace fs = std::filesystem;

namespace host {

std::optional<std::string> run_draft_request(const fs::path& folder, const editor::DraftAction& action) {
    return std::visit(Overloaded{[&](const editor::DraftWrite& w) -> std::optional<std::string> {
                                     auto saved = draft::save(folder, w.doc, w.kind, w.name);
                                     if (saved) return std::nullopt;
                                     return saved.error().message();
                                 },
                                 [&](const editor::DraftDelete& d) -> std::optional<std::string> {
                                     auto removed = draft::remove(folder, d.kind, d.name);
                                     if (removed) return std::nullopt;
                                     return removed.error().message();
                                 }},
                      action);
}

std::optional<fs::path> editor_drafts_dir() {
    auto drawn = drawn_dir();
    if (!drawn) return std::nullopt;
    const fs::path drafts = AppFolders::of(*drawn).drafts;
    std::error_code ec;
    fs::create_directories(drafts, ec);
    if (ec) return std::nullopt;
    return drafts;
}

}  // namespace host

namespace draft_worker {

void run(Receiver<DraftRequest> requests, Sender<DraftReply> replies) {
    while (auto request = requests.recv()) {
        DraftReply reply{editor::action_name(request->action),
                         host::run_draft_request(request->folder, request->action)};
        if (!replies.send(std::move(reply))) return;
    }
}

WorkerLink<DraftRequest, DraftReply> start() {
    return start_worker<DraftRequest, DraftReply>(
        nullptr, "editor: the draft worker could not be started",
        [](Receiver<DraftRequest> requests, Sender<DraftReply> replies) {
            run(std::move(requests), std::move(replies));
        });
}

}  // namespace draft_worker

void EditorDrafts::send_actions(editor::EditorState& state) {
    auto actions = std::exchange(state.draft_actions, {});
    if (!folder) return;
    for (auto& action : actions) {
        if (!worker) return;
        if (!worker->requests.send(DraftRequest{*folder, std::move(action)})) {
            trace::warn("editor: the draft worker is gone");
            worker.reset();
        }
    }
}

void EditorDrafts::take_replies(editor::EditorState& state) {
    if (!worker) return;
    for (auto& reply : worker->replies.drain()) {
        if (reply.error) editor::draft_failed(state, reply.name, *reply.error);
    }
}

void EditorDrafts::offer_newest(editor::EditorState& state) const {
    if (!folder) return;
    const auto drafts = draft::list(*folder, AssetKind::Sprite);
    if (!drafts.empty()) editor::offer_draft(state, drafts.front().name);
}

void EditorDrafts::load_offered(editor::EditorState& state) const {
    if (!state.offered_draft) return;
    if (!folder) {
        state.offered_draft.reset();
        editor::set_status(state, "NO DRAFT FOLDER");
        return;
    }
    auto loaded = draft::load(*folder, state.kind, *state.offered_draft);
    if (!loaded) {
        state.offered_draft.reset();
        editor::set_status(state, format("DRAFT FAILED: {}", loaded.error()));
        return;
    }
    if (!*loaded) {
        state.offered_draft.reset();
        editor::set_status(state, "NO DRAFT");
        return;
    }
    editor::restore_draft(state, **loaded);
    editor::set_status(state, "DRAFT LOADED");
}

void EditorDrafts::run_on_close(editor::EditorState& state) const {
    auto actions = std::exchange(state.draft_actions, {});
    if (!folder) return;
    for (const auto& action : actions) {
        if (auto error = host::run_draft_request(*folder, action))
            trace::warn(format("editor: draft action failed: {}", *error));
    }
}

}  // namespace zembrio
