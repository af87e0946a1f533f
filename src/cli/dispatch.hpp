// The dispatch of a parsed command line to the handler of its role: a verb, the daemon or
// the parade window. The handlers are a table so that the program installs the real ones and
// tests install fakes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "src/cli/records.hpp"

namespace zembrio::cli {

// Where a process's lines go: the inherited standard handles in the program, buffers in tests.
class Console {
  public:
    using Sink = std::function<void(std::string_view)>;
    Console(Sink out, Sink err) : out_(std::move(out)), err_(std::move(err)) {}

    void out(std::string_view text) const { out_(text); }
    void err(std::string_view text) const { err_(text); }
    void out_line(std::string_view line) const { out_(std::string(line) + "\n"); }
    void err_line(std::string_view line) const { err_(std::string(line) + "\n"); }

  private:
    Sink out_;
    Sink err_;
};

template <class Record>
using Handler = std::function<int(const Record&, Console&)>;

// One handler per role; each returns the process exit code. `menubar` has none: the dispatch
// answers it.
struct Handlers {
    std::function<int(Console&)> daemon;  // --daemon without a verb
    std::function<int(Console&)> parade;  // no verb: the parade window in this process
    Handler<CliCommand::Install> install;
    Handler<CliCommand::Uninstall> uninstall;
    Handler<CliCommand::Start> start;
    Handler<CliCommand::Stop> stop;
    Handler<CliCommand::Add> add;
    Handler<CliCommand::AddFromText> add_from_text;
    Handler<CliCommand::Selftest> selftest;
    Handler<CliCommand::Assign> assign;
    Handler<CliCommand::ListDrawn> list_drawn;
    Handler<CliCommand::Export> export_;
    Handler<CliCommand::Import> import;
    Handler<CliCommand::Preset> preset;
    Handler<CliCommand::Track> track;
    Handler<CliCommand::Shot> shot;
    Handler<CliCommand::Grass> grass;
    Handler<CliCommand::Config> config;
    Handler<CliCommand::Help> help;
    Handler<CliCommand::Popup> popup;
    Handler<CliCommand::Editor> editor;
};

// Parses `args` (the program path first) and runs the chosen role's handler. Returns the
// exit code: the handler's, 0 after help or version, 2 for an unusable command line.
int dispatch(std::span<const std::string> args, const Handlers& handlers, Console& console);

// The menu bar exists only on another platform: prints the refusal on standard error.
void cmd_menubar(Console& console);

}  // namespace zembrio::cli
