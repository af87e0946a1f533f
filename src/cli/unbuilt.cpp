#include "src/cli/unbuilt.hpp"

#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"

namespace zembrio::cli {
namespace {

std::string action_name(const PresetAction& a) {
    static constexpr const char* names[] = {"save", "list", "use"};
    return names[a.action.index()];
}

std::string action_name(const TrackAction& a) {
    static constexpr const char* names[] = {"list", "show", "use", "clear"};
    return names[a.action.index()];
}

std::string action_name(const ConfigAction& a) {
    static constexpr const char* names[] = {"show", "reset", "backup", "validate", "export"};
    return names[a.action.index()];
}

int not_built(Console& console, std::string_view what) {
    console.err_line(format("zembrio: {} is not built yet", what));
    return 1;
}

template <class Record>
Handler<Record> unbuilt() {
    return [](const Record& record, Console& console) {
        return not_built(console, verb_path(CliCommand{record}));
    };
}

}  // namespace

std::string verb_path(const CliCommand& command) {
    static constexpr const char* names[] = {"install",       "uninstall", "start",  "stop",       "add",
                                            "add-from-text", "selftest",  "assign", "list-drawn", "export",
                                            "import",        "preset",    "track",  "shot",       "grass",
                                            "config",        "menubar",   "help",   "popup",      "editor"};
    static_assert(std::size(names) == std::variant_size_v<decltype(CliCommand::verb)>);
    std::string path = names[command.verb.index()];
    std::visit(Overloaded{
                   [&](const CliCommand::Preset& r) { path += " " + action_name(r.action); },
                   [&](const CliCommand::Track& r) { path += " " + action_name(r.action); },
                   [&](const CliCommand::Config& r) { path += " " + action_name(r.action); },
                   [](const auto&) {},
               },
               command.verb);
    return path;
}

Handlers unbuilt_handlers() {
    using C = CliCommand;
    return {
        .daemon = [](Console& console) { return not_built(console, "the daemon"); },
        .parade = [](Console& console) { return not_built(console, "the parade window"); },
        .install = unbuilt<C::Install>(),
        .uninstall = unbuilt<C::Uninstall>(),
        .start = unbuilt<C::Start>(),
        .stop = unbuilt<C::Stop>(),
        .add = unbuilt<C::Add>(),
        .add_from_text = unbuilt<C::AddFromText>(),
        .selftest = unbuilt<C::Selftest>(),
        .assign = unbuilt<C::Assign>(),
        .list_drawn = unbuilt<C::ListDrawn>(),
        .export_ = unbuilt<C::Export>(),
        .import = unbuilt<C::Import>(),
        .preset = unbuilt<C::Preset>(),
        .track = unbuilt<C::Track>(),
        .shot = unbuilt<C::Shot>(),
        .grass = unbuilt<C::Grass>(),
        .config = unbuilt<C::Config>(),
        .help = unbuilt<C::Help>(),
        .popup = unbuilt<C::Popup>(),
        .editor = unbuilt<C::Editor>(),
    };
}

}  // namespace zembrio::cli
