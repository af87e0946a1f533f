#include "src/share/preset_files.hpp"

#include <algorithm>
#include <system_error>

#include "src/config/config_files.hpp"
#include "src/share/package_files.hpp"
#include "src/store/files.hpp"

namespace zembrio::preset {
namespace {

namespace fs = std::filesystem;

template <class V>
std::unexpected<PresetError> fail(V v) {
    return std::unexpected(PresetError{std::move(v)});
}

}  // namespace

std::expected<fs::path, PresetError> save(const fs::path& presets_folder, std::string_view name,
                                          const Config& config) {
    auto checked = check_name(name);
    if (!checked) return std::unexpected(std::move(checked.error()));
    auto bytes = build(*checked, config);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::error_code ec;
    fs::create_directories(presets_folder, ec);
    if (ec) return fail(PresetError::Io{store::path_text(presets_folder), store::error_text(ec)});
    const fs::path target = presets_folder / store::utf8_path(*checked + "." + std::string(extension));
    if (auto written = write_atomic(target, *bytes); !written)
        return std::unexpected(std::move(written.error()));
    return target;
}

std::expected<void, PresetError> write_atomic(const fs::path& target, std::string_view bytes) {
    auto written = store::write_atomic(target, bytes, "preset.zembriopreset");
    if (!written) return fail(PresetError::Io{store::path_text(written.error().path), written.error().error});
    return {};
}

std::optional<std::string> next_name(fs::directory_iterator& listing) {
    std::error_code ec;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) return std::nullopt;
        const auto file_name = store::utf8_text(listing->path().filename());
        if (!file_name) continue;
        if (auto name = name_of_entry(*file_name)) {
            listing.increment(ec);
            if (ec) listing = fs::directory_iterator();
            return name;
        }
    }
    return std::nullopt;
}

std::vector<std::string> list(const fs::path& presets_folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator listing(presets_folder, ec);
    if (ec) return names;
    while (auto name = next_name(listing)) names.push_back(std::move(*name));
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<Config, PresetError> load(const fs::path& path) {
    auto bytes = package::read_package_file(path);
    if (!bytes) {
        // The file reader fails with input/output errors alone.
        if (const auto* io = std::get_if<PackageError::Io>(&bytes.error().value))
            return fail(PresetError::Io{io->path, io->error});
        return fail(PresetError::Io{store::path_text(path), bytes.error().message()});
    }
    return from_bytes(std::move(*bytes));
}

std::expected<void, PresetError> apply(const fs::path& config_file, const Config& config) {
    auto lock = config_edit::lock_file(config_file);  // from the read to the rename
    if (!lock) return fail(PresetError::Config{lock.error()});
    auto text = config_edit::read_text_or_default(config_file);
    if (!text) return fail(PresetError::Config{text.error()});
    // A file saved with a byte-order mark keeps it; the edit works on the text after it.
    const std::string_view mark = config_edit::mark_of(*text);
    auto applied = apply_text(std::string_view(*text).substr(mark.size()), config);
    if (!applied) return fail(PresetError::Config{config_edit::edit_refused(config_file, "preset", *text)});
    if (auto written = config_edit::write_atomic(config_file, std::string(mark) + *applied); !written)
        return fail(PresetError::Config{written.error()});
    return {};
}

}  // namespace zembrio::preset
