// The command line natively: the shared table through cli::dispatch, once with fake handlers
// that describe the record they receive and once with the program's own table of verbs that
// are not built yet; then the pieces the table cannot reach.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/util/format.hpp"
#include "core/util/overloaded.hpp"
#include "src/cli/command_line.hpp"
#include "src/cli/dispatch.hpp"
#include "src/cli/numbers.hpp"
#include "src/cli/parser.hpp"
#include "src/cli/unbuilt.hpp"
#include "tests/support/cli_cases.hpp"

namespace zembrio::cli {
namespace {

using testing::CliCase;
using C = CliCommand;

std::string show(const std::string& s) { return s; }
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(std::uint32_t n) { return std::to_string(n); }
std::string show(double x) { return format("{}", x); }
std::string show(Origin o) { return format("{},{}", o.x, o.y); }
std::string show(Size s) { return format("{},{}", s.w, s.h); }
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : "none";
}

std::string describe(const C::Install&) { return "Install"; }
std::string describe(const C::Uninstall&) { return "Uninstall"; }
std::string describe(const C::Start&) { return "Start"; }
std::string describe(const C::Stop&) { return "Stop"; }
std::string describe(const C::Add& r) { return "Add image=" + r.image; }
std::string describe(const C::AddFromText& r) { return "AddFromText file=" + r.file; }
std::string describe(const C::Selftest& r) {
    return "Selftest frames=" + show(r.frames) + " out=" + r.out + " config=" + show(r.config);
}
std::string describe(const C::Assign& r) {
    return "Assign slot=" + r.slot + " name=" + show(r.name) + " clear=" + show(r.clear);
}
std::string describe(const C::ListDrawn&) { return "ListDrawn"; }
std::string describe(const C::Export& r) {
    return "Export file=" + r.file + " fps=" + show(r.fps) + " frames=" + show(r.frames) +
           " scale=" + show(r.scale) + " name=" + show(r.name);
}
std::string describe(const C::Import& r) { return "Import file=" + r.file; }
std::string describe(const C::Preset& r) {
    return std::visit(Overloaded{
                          [](const PresetAction::Save& a) { return "Preset Save name=" + a.name; },
                          [](const PresetAction::List&) { return std::string("Preset List"); },
                          [](const PresetAction::Use& a) { return "Preset Use name=" + a.name; },
                      },
                      r.action.action);
}
std::string describe(const C::Track& r) {
    return std::visit(Overloaded{
                          [](const TrackAction::List&) { return std::string("Track List"); },
                          [](const TrackAction::Show& a) { return "Track Show name=" + a.name; },
                          [](const TrackAction::Use& a) { return "Track Use name=" + a.name; },
                          [](const TrackAction::Clear&) { return std::string("Track Clear"); },
                      },
                      r.action.action);
}
std::string describe(const C::Shot& r) { return "Shot file=" + r.file; }
std::string describe(const C::Grass& r) { return "Grass name=" + show(r.name) + " clear=" + show(r.clear); }
std::string describe(const C::Config& r) {
    return std::visit(Overloaded{
                          [](const ConfigAction::Show&) { return std::string("Config Show"); },
                          [](const ConfigAction::Reset& a) { return "Config Reset yes=" + show(a.yes); },
                          [](const ConfigAction::Backup&) { return std::string("Config Backup"); },
                          [](const ConfigAction::Validate&) { return std::string("Config Validate"); },
                          [](const ConfigAction::Export& a) { return "Config Export file=" + a.file; },
                      },
                      r.action.action);
}
std::string describe(const C::Help& r) { return "Help origin=" + show(r.origin) + " size=" + show(r.size); }
std::string describe(const C::Popup& r) {
    return "Popup origin=" + show(r.origin) + " size=" + show(r.size) + " scale=" + show(r.scale);
}
std::string describe(const C::Editor& r) {
    return "Editor origin=" + show(r.origin) + " size=" + show(r.size);
}

template <class Record>
Handler<Record> fake() {
    return [](const Record& record, Console& console) {
        console.out_line(describe(record));
        return 0;
    };
}

Handlers fake_handlers() {
    Handlers h;
    h.daemon = [](Console& console) {
        console.out_line("Daemon");
        return 0;
    };
    h.parade = [](Console& console) {
        console.out_line("Parade");
        return 0;
    };
    h.install = fake<C::Install>();
    h.uninstall = fake<C::Uninstall>();
    h.start = fake<C::Start>();
    h.stop = fake<C::Stop>();
    h.add = fake<C::Add>();
    h.add_from_text = fake<C::AddFromText>();
    h.selftest = fake<C::Selftest>();
    h.assign = fake<C::Assign>();
    h.list_drawn = fake<C::ListDrawn>();
    h.export_ = fake<C::Export>();
    h.import = fake<C::Import>();
    h.preset = fake<C::Preset>();
    h.track = fake<C::Track>();
    h.shot = fake<C::Shot>();
    h.grass = fake<C::Grass>();
    h.config = fake<C::Config>();
    h.help = fake<C::Help>();
    h.popup = fake<C::Popup>();
    h.editor = fake<C::Editor>();
    return h;
}

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

Outcome run(const Handlers& handlers, std::vector<std::string> args,
            std::string program = "C:\\Program Files\\ZEmbrio\\zembrio.exe") {
    args.insert(args.begin(), std::move(program));
    Outcome o;
    Console console([&](std::string_view s) { o.out += s; }, [&](std::string_view s) { o.err += s; });
    o.exit = dispatch(args, handlers, console);
    return o;
}

}  // namespace
}  // namespace zembrio::cli

namespace zembrio::testing {
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << "zembrio";
    for (const auto& arg : c.args) *os << " [" << arg << "]";
}
}  // namespace zembrio::testing

namespace zembrio::cli {
namespace {

class CommandLineTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLineTable, FakeHandlersGetTheRecord) {
    const CliCase& c = GetParam();
    const Outcome o = run(fake_handlers(), c.args);
    if (c.reaches_handler()) {
        EXPECT_EQ(o.exit, 0);
        EXPECT_EQ(o.out, c.record + "\n");
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_EQ(o.exit, c.exit);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_P(CommandLineTable, UnbuiltHandlersSaySo) {
    const CliCase& c = GetParam();
    const Outcome o = run(unbuilt_handlers(), c.args);
    if (c.reaches_handler()) {
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "zembrio: " + c.unbuilt + " is not built yet\n");
    } else {
        EXPECT_EQ(o.exit, c.exit);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

std::string case_name(const ::testing::TestParamInfo<CliCase>& info) {
    std::string name = std::to_string(info.index);
    for (const auto& arg : info.param.args) {
        name += '_';
        for (char c : arg)
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandLineTable, ::testing::ValuesIn(testing::cli_cases()), case_name);

TEST(CommandLine, ProgramNameComesFromThePathGiven) {
    const Outcome o = run(fake_handlers(), {"frobnicate"}, "/usr/local/bin/zembrio");
    EXPECT_EQ(o.err,
              testing::usage_error("unrecognized subcommand 'frobnicate'", "zembrio [OPTIONS] [COMMAND]"));
    EXPECT_EQ(run(fake_handlers(), {"stop", "x"}, "").err,
              testing::usage_error("unexpected argument 'x' found", "zembrio stop"));
}

TEST(CommandLine, BytesThatAreNotUtf8StayInPathsButNotInTexts) {
    EXPECT_EQ(run(fake_handlers(), {"shot", "out\xFF.png"}).out, "Shot file=out\xFF.png\n");
    const Outcome o = run(fake_handlers(), {"grass", "mea\xFF"});
    EXPECT_EQ(o.exit, 2);
    EXPECT_EQ(o.err, testing::usage_error("invalid value 'mea\xEF\xBF\xBD' for '[NAME]': not valid Unicode",
                                          "zembrio.exe grass [OPTIONS] [NAME]"));
}

TEST(Declaration, DefaultTextsAreMadeOnce) {
    EXPECT_EQ(default_frames_text(), "30");
    EXPECT_EQ(default_fps_text(), "12");
    EXPECT_EQ(default_scale_text(), "2");
    EXPECT_EQ(&default_frames_text(), &default_frames_text());
}

TEST(Declaration, VerbsInOrderWithTwoHidden) {
    const Command top = Cli::build_command();
    std::vector<std::string> names, hidden;
    for (const auto& verb : top.subcommands) (verb.hidden ? hidden : names).push_back(verb.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"install", "uninstall", "start", "stop", "add", "add-from-text",
                                        "selftest", "assign", "list-drawn", "export", "import", "preset",
                                        "track", "shot", "grass", "config", "menubar", "help"}));
    EXPECT_EQ(hidden, (std::vector<std::string>{"popup", "editor"}));
    EXPECT_EQ(top.subcommands.at(18).name, "popup");
}

// Matches that the parser would never produce, to reach the conversion's own failures.
TEST(Conversion, FailuresNameWhatIsMissing) {
    auto verb = [](std::string name, ArgMatches sub) {
        ArgMatches top;
        top.values["daemon"] = false;
        top.subcommand_name = std::move(name);
        top.subcommand = std::make_unique<ArgMatches>(std::move(sub));
        return top;
    };
    auto message = [](const ArgMatches& m) {
        auto cli = Cli::from_arg_matches(m);
        return cli ? std::string("converted") : cli.error().message;
    };
    EXPECT_EQ(message(verb("add", {})), "the following required argument was not provided: image");
    EXPECT_EQ(message(ArgMatches{}), "the following required argument was not provided: daemon");
    EXPECT_EQ(message(verb("config", {})), "a subcommand is required but one was not provided");

    ArgMatches track;
    track.subcommand_name = "shuffle";
    track.subcommand = std::make_unique<ArgMatches>();
    EXPECT_EQ(message(verb("track", std::move(track))), "the subcommand 'shuffle' wasn't recognized");

    ArgMatches show;
    show.subcommand_name = "show";
    show.subcommand = std::make_unique<ArgMatches>();
    EXPECT_EQ(message(verb("track", std::move(show))),
              "the following required argument was not provided: name");

    // A verb name the records do not know leaves the command absent.
    auto unknown = Cli::from_arg_matches(verb("teleport", {}));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->command);
}

TEST(Conversion, RendersAgainstTheTopLevelUsage) {
    EXPECT_EQ(render_error(Cli::build_command(), "zembrio.exe",
                           "a subcommand is required but one was not provided"),
              testing::usage_error("a subcommand is required but one was not provided", testing::kTopUsage));
}

TEST(Geometry, SplitTrimsUnicodeWhiteSpace) {
    auto halves = split_xy("\t1920\xE3\x80\x80,\xC2\xA0 1080\n");
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->first, "1920");
    EXPECT_EQ(halves->second, "1080");
    EXPECT_EQ(split_xy(",").value(), (std::pair<std::string_view, std::string_view>{"", ""}));
    EXPECT_EQ(split_xy("a\"b").error(), "expected `X,Y`, got \"a\\\"b\"");
    EXPECT_EQ(parse_size_arg(" 1,2 ").value(), (Size{1, 2}));
    EXPECT_EQ(parse_origin_arg("-0,+0").value(), (Origin{0, 0}));
    EXPECT_EQ(parse_origin_arg("2147483648,0").error(), "bad --origin \"2147483648,0\"");
    EXPECT_EQ(parse_origin_arg("-,0").error(), "bad --origin \"-,0\"");
    EXPECT_EQ(parse_size_arg("-1,5").error(), "bad --size \"-1,5\"");
}

TEST(Numbers, FloatsReadLikeTyped) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> good[] = {
        {"1", 1.0},        {"+1.5", 1.5},  {"-0.25", -0.25}, {"1.", 1.0},     {".5", 0.5},
        {"1e3", 1000.0},   {"1E+3", 1e3},  {"2.5e-1", 0.25}, {"INF", inf},    {"-inf", -inf},
        {"infinity", inf}, {"1e309", inf}, {"-1e309", -inf}, {"1e-400", 0.0}, {"0.1", 0.1}};
    for (const auto& [text, value] : good) {
        auto x = read_float(text);
        ASSERT_TRUE(x) << text;
        EXPECT_EQ(*x, value) << text;
    }
    // Too small without an exponent too.
    EXPECT_EQ(read_float("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(read_float(std::string(400, '9')), inf);
    EXPECT_TRUE(std::isnan(*read_float("NaN")));
    EXPECT_TRUE(std::isnan(*read_float("-nan")));
    for (const char* bad :
         {"", ".", "+", "e5", "1e", "1e+", "0x1p3", " 1", "1 ", "1_0", "1,5", "nan(1)", "in", "--1"})
        EXPECT_FALSE(read_float(bad)) << bad;
}

TEST(Numbers, DecimalsStayInTheirRange) {
    EXPECT_EQ(read_decimal("4294967295", false, 0, UINT32_MAX), 4294967295);
    EXPECT_EQ(read_decimal("99999999999999999999999", false, 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(read_decimal("-5", false, 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(read_decimal("-2147483648", true, INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(read_decimal("+", true, INT32_MIN, INT32_MAX), std::nullopt);
}

TEST(CommandLineSplit, FollowsThePlatformRules) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> args;
    };
    const Case cases[] = {
        {u"", {u""}},
        {u"zembrio.exe", {u"zembrio.exe"}},
        {u"\"C:\\Program Files\\z.exe\" a", {u"C:\\Program Files\\z.exe", u"a"}},
        // The program path knows no escapes.
        {u"C:\\a\\\"b c\" d", {u"C:\\a\\b c", u"d"}},
        {u"z  a\t\tb  ", {u"z", u"a", u"b"}},
        {u"z \"a b\" c", {u"z", u"a b", u"c"}},
        {u"z \"\" x", {u"z", u"", u"x"}},
        {u"z \"\"", {u"z", u""}},
        {u"z a\\\\b", {u"z", u"a\\\\b"}},
        {u"z a\\\"b", {u"z", u"a\"b"}},
        {u"z a\\\\\"b c\"", {u"z", u"a\\b c"}},
        {u"z a\\\\\\\"b", {u"z", u"a\\\"b"}},
        {u"z \"a\\\\\"", {u"z", u"a\\"}},
        {u"z \"a\"\"b\"", {u"z", u"a\"b"}},
        {u"z \"unterminated", {u"z", u"unterminated"}},
        {u"z a\"b c\"d", {u"z", u"ab cd"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args);
}

}  // namespace
}  // namespace zembrio::cli
