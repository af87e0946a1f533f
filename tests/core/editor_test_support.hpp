// A hand-driven clock and an in-memory library for the editor state's tests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/editor/state.hpp"

namespace zembrio::editor::test {

using namespace std::chrono_literals;

// The time sits behind a shared pointer, so copies of this object and the clocks it hands out all
// move together. That is also why `advance` can be const: it changes the shared value, not the
// member.
struct FakeClock {
    std::shared_ptr<Instant> t = std::make_shared<Instant>(Instant{} + 1000s);
    Clock clock() const {
        // Capturing the pointer by value keeps the time alive even if the clock outlives this
        // object.
        return [t = t] { return *t; };
    }
    Instant now() const { return *t; }
    void advance(std::chrono::nanoseconds d) const { *t += d; }
};

// Documents by kind and name, and every edit handed to the configuration writer.
struct FakeLibrary {
    std::map<std::pair<AssetKind, std::string>, DrawnAsset> docs;
    std::vector<AssignEdit> edits;
    std::optional<std::string> fail_edits;  // the error every edit gets, when set
};

// The hooks share ownership of the library, so a test can change its documents or set `fail_edits`
// after attaching them, and the next call sees it.
inline EditorHooks fake_hooks(const std::shared_ptr<FakeLibrary>& lib) {
    EditorHooks h;
    h.default_name = [](AssetKind kind) { return std::string(asset_kind_name(kind)) + "-7"; };
    h.list = [lib](AssetKind kind) {
        std::vector<drawn::DocEntry> out;
        // The map is sorted by kind, then name, so the entries come out in name order.
        for (const auto& [key, doc] : lib->docs) {
            if (key.first == kind) out.push_back({key.second, doc.size});
        }
        return out;
    };
    h.save = [lib](const DrawnAsset& asset, AssetKind kind,
                   std::string_view name) -> std::expected<void, DrawnError> {
        // The name is checked before anything is stored, so a refused save leaves the library
        // unchanged. A legal name already in use is overwritten.
        if (!drawn::is_legal_name(name))
            return std::unexpected(DrawnError{DrawnError::IllegalName{std::string(name)}});
        lib->docs[{kind, std::string(name)}] = asset;
        return {};
    };
    h.load = [lib](AssetKind kind, std::string_view name) -> std::expected<DrawnAsset, DrawnError> {
        const auto it = lib->docs.find({kind, std::string(name)});
        if (it == lib->docs.end())
            return std::unexpected(DrawnError{DrawnError::NotFound{std::string(name)}});
        // The caller gets a copy; painting on a loaded document does not alter the stored one.
        return it->second;
    };
    h.apply_edit = [lib](const AssignEdit& edit) -> std::optional<std::string> {
        // A failing edit is not added to `edits`, which therefore holds just the accepted ones. An
        // empty result means success.
        if (lib->fail_edits) return lib->fail_edits;
        lib->edits.push_back(edit);
        return std::nullopt;
    };
    return h;
}

// A sprite of the size with one inked cell.
inline Sprite inked(std::uint64_t cols, std::uint64_t rows, std::uint64_t col, std::uint64_t row,
                    char32_t ch) {
    Sprite s = Sprite::blank(cols, rows);
    // Cells are stored row by row: in a sprite 150 wide, column 3 of row 4 is index 603.
    s.chars[row * cols + col] = ch;
    return s;
}

// The column is not checked: column 150 of row 0 in a sprite 150 wide would read the first cell of
// row 1.
inline char32_t cell(const Sprite& s, std::uint64_t col, std::uint64_t row) {
    return s.chars[row * s.cols + col];
}

}  // namespace zembrio::editor::test
