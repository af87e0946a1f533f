// The failures of the configuration model and of the shell's folders, with the texts
// every caller shows. Paths are carried as display text.
#pragma once

#include <string>

namespace zembrio {

struct PathsError {
    enum class Kind { NoConfigDir, Io };
    Kind kind = Kind::NoConfigDir;
    std::string path;   // Io: the folder
    std::string error;  // Io: the failure's own text

    static PathsError no_config_dir() { return {}; }
    static PathsError io(std::string path, std::string error) {
        return {Kind::Io, std::move(path), std::move(error)};
    }
    // "could not determine platform config dir" or "io error at {}: {}".
    std::string text() const;
    bool operator==(const PathsError&) const = default;
};

struct ConfigError {
    enum class Kind { Parse, Io, Serialize, Paths, Unparsable, Uneditable };
    Kind kind = Kind::Io;
    std::string path;    // Parse, Io, Unparsable: the file
    std::string detail;  // Parse: the reader's error text; Io: the failure; Serialize: the
                         // writer's error; Unparsable, Uneditable: the table name
    PathsError paths{};  // Paths
    std::string form;    // Uneditable: what in the file the editor cannot edit, and why

    static ConfigError parse(std::string path, std::string reader_error) {
        return {Kind::Parse, std::move(path), std::move(reader_error), {}, {}};
    }
    static ConfigError io(std::string path, std::string error) {
        return {Kind::Io, std::move(path), std::move(error), {}, {}};
    }
    static ConfigError serialize(std::string error) {
        return {Kind::Serialize, {}, std::move(error), {}, {}};
    }
    static ConfigError from_paths(PathsError e) { return {Kind::Paths, {}, {}, std::move(e), {}}; }
    static ConfigError unparsable(std::string table, std::string path) {
        return {Kind::Unparsable, std::move(path), std::move(table), {}, {}};
    }
    // A file that reads, refused because the edit stands in a form the editor does not
    // follow (a table written inline, say).
    static ConfigError uneditable(std::string table, std::string path, std::string form) {
        return {Kind::Uneditable, std::move(path), std::move(table), {}, std::move(form)};
    }
    // "failed to parse {}: {}", "io error at {}: {}", "failed to serialize config: {}", the
    // PathsError's text, "could not write the [{}] table into {}: the file would not parse",
    // "could not write the [{}] table into {}: {}" with the form.
    std::string text() const;
    bool operator==(const ConfigError&) const = default;
};

}  // namespace zembrio
