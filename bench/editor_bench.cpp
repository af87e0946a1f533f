// The editor's painting: one drag over every paintable cell of a big sprite canvas
// (10,500 cells, each looked up in the stroke by a linear scan), its undo, and building
// the draft document of a four-pose drawing.
#include <benchmark/benchmark.h>

#include "core/editor/drafts.hpp"
#include "core/editor/poses.hpp"
#include "core/editor/state.hpp"

namespace {

using namespace zembrio;

editor::EditorState state() {
    return editor::new_state(Config::defaults(), [] { return editor::Instant{}; });
}

// A drag over the first `rows` paintable rows, then its undo.
void BM_DragAndUndo(benchmark::State& bench) {
    const auto rows = static_cast<std::uint64_t>(bench.range(0));
    for (auto _ : bench) {
        editor::EditorState s = state();
        editor::begin_stroke(s);
        for (std::uint64_t row = 0; row < rows; ++row) {
            for (std::uint64_t col = 0; col < 150; ++col) editor::paint_at(s, col, row);
        }
        editor::end_stroke(s);
        benchmark::DoNotOptimize(editor::undo(s));
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * rows * 150));
}
BENCHMARK(BM_DragAndUndo)->Arg(7)->Arg(70)->Unit(benchmark::kMillisecond);

void BM_DraftDocOfFourPoses(benchmark::State& bench) {
    editor::EditorState s = state();
    editor::set_frame_count(s, 4);
    for (int pose = 0; pose < 3; ++pose) {
        for (std::uint64_t col = 0; col < 150; ++col)
            editor::paint_at(s, col, static_cast<std::uint64_t>(pose));
        editor::store_frame(s, editor::Instant{});
    }
    for (auto _ : bench) benchmark::DoNotOptimize(editor::to_draft_doc(s).to_json());
}
BENCHMARK(BM_DraftDocOfFourPoses)->Unit(benchmark::kMillisecond);

}  // namespace
