#include "src/share/export_files.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/export/gif.hpp"
#include "core/util/path_text.hpp"
#include "src/store/files.hpp"

namespace zembrio::exports {
namespace {

// Every failure names the file the user asked for, whichever step (the temporary file, the
// rename) failed.
ExportError io_error(const std::filesystem::path& path, const store::WriteFailure& failure) {
    return ExportError{ExportError::Io{path_text(path), failure.error}};
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<std::uint64_t, ExportError> write_gif(const std::filesystem::path& path, const Config& config,
                                                    std::uint32_t frames, std::uint32_t fps,
                                                    std::uint32_t scale, const AssetFolders& folders,
                                                    SceneArtSource source, unsigned encoders) {
    // The temporary file is created with the first bytes, once the palette pass succeeded, so a
    // refused or failed recording creates nothing. The export calls the sink on this thread.
    std::unique_lock<std::recursive_mutex> lock;
    std::optional<store::AtomicFile> file;
    auto written = gif::export_gif(
        [&](std::span<const std::uint8_t> bytes) -> std::expected<void, ExportError> {
            if (!file) {
                lock = store::lock_target(path);
                auto created = store::AtomicFile::create(path, "export.gif");
                if (!created) return std::unexpected(io_error(path, created.error()));
                file = std::move(*created);
            }
            if (auto put = file->write(as_text(bytes)); !put)
                return std::unexpected(io_error(path, put.error()));
            return {};
        },
        config, frames, fps, scale, folders, std::move(source), encoders);
    if (!written) return written;  // the uncommitted file removes its temporary
    if (file) {
        if (auto committed = file->commit(); !committed)
            return std::unexpected(io_error(path, committed.error()));
    }
    return written;
}

std::expected<std::uint64_t, ExportError> write_page(const std::filesystem::path& path, const Config& config,
                                                     std::uint32_t frames, std::uint32_t fps,
                                                     const AssetFolders& folders,
                                                     const html::ManifestJson& manifest,
                                                     SceneArtSource source, unsigned encoders) {
    auto page = html::export_page(config, frames, fps, folders, manifest, std::move(source), encoders);
    if (!page) return std::unexpected(page.error());
    if (auto written = store::write_atomic_in_place(path, *page, "export.html"); !written)
        return std::unexpected(io_error(path, written.error()));
    return page->size();
}

}  // namespace zembrio::exports
