#include "src/cli/dispatch.hpp"

#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/cli/parser.hpp"

namespace zembrio::cli {
namespace {

int run_verb(const CliCommand& command, const Handlers& h, Console& console) {
    using C = CliCommand;
    return std::visit(Overloaded{
                          [&](const C::Install& r) { return h.install(r, console); },
                          [&](const C::Uninstall& r) { return h.uninstall(r, console); },
                          [&](const C::Start& r) { return h.start(r, console); },
                          [&](const C::Stop& r) { return h.stop(r, console); },
                          [&](const C::Add& r) { return h.add(r, console); },
                          [&](const C::AddFromText& r) { return h.add_from_text(r, console); },
                          [&](const C::Selftest& r) { return h.selftest(r, console); },
                          [&](const C::Assign& r) { return h.assign(r, console); },
                          [&](const C::ListDrawn& r) { return h.list_drawn(r, console); },
                          [&](const C::Export& r) { return h.export_(r, console); },
                          [&](const C::Import& r) { return h.import(r, console); },
                          [&](const C::Preset& r) { return h.preset(r, console); },
                          [&](const C::Track& r) { return h.track(r, console); },
                          [&](const C::Shot& r) { return h.shot(r, console); },
                          [&](const C::Grass& r) { return h.grass(r, console); },
                          [&](const C::Config& r) { return h.config(r, console); },
                          [&](const C::Menubar&) {
                              cmd_menubar(console);
                              return 1;
                          },
                          [&](const C::Help& r) { return h.help(r, console); },
                          [&](const C::Popup& r) { return h.popup(r, console); },
                          [&](const C::Editor& r) { return h.editor(r, console); },
                      },
                      command.verb);
}

}  // namespace

void cmd_menubar(Console& console) {
    console.err_line(format("zembrio: menubar failed: {}", "the menu bar is macOS only"));
}

int dispatch(std::span<const std::string> args, const Handlers& handlers, Console& console) {
    auto matches = parse(Cli::build_command(), args);
    if (!matches) {
        const ParseStop& stop = matches.error();
        if (stop.to_stderr())
            console.err(stop.text);
        else
            console.out(stop.text);
        return stop.exit_code();
    }
    auto cli = Cli::from_arg_matches(*matches);
    if (!cli) {
        std::string program = args.empty() ? std::string() : program_name(args.front());
        if (program.empty()) program = "zembrio";
        console.err(render_error(Cli::build_command(), program, cli.error().message));
        return 2;
    }
    if (cli->daemon && cli->command) {
        console.err_line("zembrio: --daemon cannot be combined with a subcommand");
        console.err_line("zembrio: run the subcommand on its own");
        return 2;
    }
    if (cli->daemon) return handlers.daemon(console);
    if (!cli->command) return handlers.parade(console);
    return run_verb(*cli->command, handlers, console);
}

}  // namespace zembrio::cli
