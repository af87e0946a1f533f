#include "src/cli/records.hpp"

#include <cassert>

#include "core/util/format.hpp"

namespace zembrio::cli {
namespace {

// Takes a verb's fields out of its matches by id; the first absent required one is kept as
// the conversion's failure.
class Fields {
  public:
    explicit Fields(const ArgMatches& matches) : matches_(matches) {}

    template <class T>
    T required(std::string_view id) {
        if (auto value = optional<T>(id)) return std::move(*value);
        if (!error_)
            error_ = ConversionError{ConversionErrorKind::MissingRequiredArgument,
                                     format("the following required argument was not provided: {}", id)};
        return T{};
    }

    template <class T>
    std::optional<T> optional(std::string_view id) const {
        const Value* value = matches_.find(id);
        if (value == nullptr) return std::nullopt;
        const T* typed = std::get_if<T>(value);
        assert(typed != nullptr && "the declaration and the record disagree on a type");
        if (typed == nullptr) return std::nullopt;
        return *typed;
    }

    template <class Record>
    std::expected<Record, ConversionError> done(Record record) {
        if (error_) return std::unexpected(std::move(*error_));
        return record;
    }

  private:
    const ArgMatches& matches_;
    std::optional<ConversionError> error_;
};

std::expected<const ArgMatches*, ConversionError> sub_verb(const ArgMatches& matches) {
    if (!matches.subcommand)
        return std::unexpected(ConversionError{ConversionErrorKind::MissingSubcommand,
                                               "a subcommand is required but one was not provided"});
    return matches.subcommand.get();
}

ConversionError unrecognized(std::string_view name) {
    return {ConversionErrorKind::InvalidSubcommand, format("the subcommand '{}' wasn't recognized", name)};
}

template <class Action, class Variant>
std::expected<Action, ConversionError> make_action(Fields& fields, Variant variant) {
    auto record = fields.done(std::move(variant));
    if (!record) return std::unexpected(record.error());
    return Action{std::move(*record)};
}

template <class Action, class Record>
std::expected<std::optional<CliCommand>, ConversionError> group_command(const ArgMatches& matches) {
    auto parsed = Action::from_arg_matches(matches);
    if (!parsed) return std::unexpected(parsed.error());
    return CliCommand{Record{std::move(*parsed)}};
}

// None for a name that is no verb.
std::expected<std::optional<CliCommand>, ConversionError> command_from(std::string_view name,
                                                                       const ArgMatches& m) {
    using C = CliCommand;
    Fields f(m);
    auto make = [&](auto record) -> std::expected<std::optional<CliCommand>, ConversionError> {
        auto checked = f.done(std::move(record));
        if (!checked) return std::unexpected(checked.error());
        return CliCommand{std::move(*checked)};
    };
    if (name == "install") return make(C::Install{});
    if (name == "uninstall") return make(C::Uninstall{});
    if (name == "start") return make(C::Start{});
    if (name == "stop") return make(C::Stop{});
    if (name == "add") return make(C::Add{f.required<OsString>("image")});
    if (name == "add-from-text") return make(C::AddFromText{f.required<OsString>("file")});
    if (name == "selftest")
        return make(C::Selftest{f.required<std::uint32_t>("frames"), f.required<OsString>("out"),
                                f.optional<OsString>("config")});
    if (name == "assign")
        return make(C::Assign{f.required<std::string>("slot"), f.optional<std::string>("name"),
                              f.required<bool>("clear")});
    if (name == "list-drawn") return make(C::ListDrawn{});
    if (name == "export")
        return make(C::Export{f.required<OsString>("file"), f.required<std::uint32_t>("fps"),
                              f.optional<std::uint32_t>("frames"), f.required<std::uint32_t>("scale"),
                              f.optional<std::string>("name")});
    if (name == "import") return make(C::Import{f.required<OsString>("file")});
    if (name == "preset") return group_command<PresetAction, C::Preset>(m);
    if (name == "track") return group_command<TrackAction, C::Track>(m);
    if (name == "shot") return make(C::Shot{f.required<OsString>("file")});
    if (name == "grass") return make(C::Grass{f.optional<std::string>("name"), f.required<bool>("clear")});
    if (name == "config") return group_command<ConfigAction, C::Config>(m);
    if (name == "menubar") return make(C::Menubar{});
    if (name == "help") return make(C::Help{f.optional<Origin>("origin"), f.optional<Size>("size")});
    if (name == "popup")
        return make(
            C::Popup{f.required<Origin>("origin"), f.required<Size>("size"), f.required<double>("scale")});
    if (name == "editor") return make(C::Editor{f.required<Origin>("origin"), f.required<Size>("size")});
    return std::nullopt;
}

}  // namespace

std::expected<PresetAction, ConversionError> PresetAction::from_arg_matches(const ArgMatches& matches) {
    auto sub = sub_verb(matches);
    if (!sub) return std::unexpected(sub.error());
    Fields f(**sub);
    const std::string& name = matches.subcommand_name;
    if (name == "save") return make_action<PresetAction>(f, Save{f.required<std::string>("name")});
    if (name == "list") return make_action<PresetAction>(f, List{});
    if (name == "use") return make_action<PresetAction>(f, Use{f.required<std::string>("name")});
    return std::unexpected(unrecognized(name));
}

std::expected<TrackAction, ConversionError> TrackAction::from_arg_matches(const ArgMatches& matches) {
    auto sub = sub_verb(matches);
    if (!sub) return std::unexpected(sub.error());
    Fields f(**sub);
    const std::string& name = matches.subcommand_name;
    if (name == "list") return make_action<TrackAction>(f, List{});
    if (name == "show") return make_action<TrackAction>(f, Show{f.required<std::string>("name")});
    if (name == "use") return make_action<TrackAction>(f, Use{f.required<std::string>("name")});
    if (name == "clear") return make_action<TrackAction>(f, Clear{});
    return std::unexpected(unrecognized(name));
}

std::expected<ConfigAction, ConversionError> ConfigAction::from_arg_matches(const ArgMatches& matches) {
    auto sub = sub_verb(matches);
    if (!sub) return std::unexpected(sub.error());
    Fields f(**sub);
    const std::string& name = matches.subcommand_name;
    if (name == "show") return make_action<ConfigAction>(f, Show{});
    if (name == "reset") return make_action<ConfigAction>(f, Reset{f.required<bool>("yes")});
    if (name == "backup") return make_action<ConfigAction>(f, Backup{});
    if (name == "validate") return make_action<ConfigAction>(f, Validate{});
    if (name == "export") return make_action<ConfigAction>(f, Export{f.required<OsString>("file")});
    return std::unexpected(unrecognized(name));
}

std::expected<Cli, ConversionError> Cli::from_arg_matches(const ArgMatches& matches) {
    Fields f(matches);
    Cli cli;
    cli.daemon = f.required<bool>("daemon");
    if (auto checked = f.done(0); !checked) return std::unexpected(checked.error());
    if (matches.subcommand) {
        auto command = command_from(matches.subcommand_name, *matches.subcommand);
        if (!command) return std::unexpected(command.error());
        cli.command = std::move(*command);
    }
    return cli;
}

}  // namespace zembrio::cli
