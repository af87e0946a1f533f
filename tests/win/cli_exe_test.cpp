// The real zembrio.exe: the shared table of command lines run as child processes, checking
// each one's standard output, standard error and exit code byte for byte; then what only the
// Windows entry does (the wide command line, the executable's own make-up).
#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "src/platform/arguments.hpp"
#include "src/platform/handle.hpp"
#include "tests/support/cli_cases.hpp"
#include "tests/support/run_child.hpp"

namespace zembrio::testing {

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << "zembrio.exe";
    for (const auto& arg : c.args) *os << " [" << arg << "]";
}

namespace {

std::filesystem::path exe() { return test_binary_dir() / "zembrio.exe"; }

class ExeTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(ExeTable, AnswersExactly) {
    const CliCase& c = GetParam();
    const ChildResult r = run_child(exe(), c.args);
    if (c.reaches_handler()) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zembrio: " + c.unbuilt + " is not built yet\n");
    } else {
        EXPECT_EQ(r.exit_code, c.exit);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

std::string case_name(const ::testing::TestParamInfo<CliCase>& info) {
    std::string name = std::to_string(info.index);
    for (const auto& arg : info.param.args) {
        name += '_';
        for (char ch : arg)
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
    return name;
}

// The table's cases minus the verbs whose work the program has; their own suites run those.
std::vector<CliCase> unbuilt_cases() {
    // The bare program and the `popup`, `help` and `editor` verbs open windows, and `--daemon`
    // stays up: the parade and editor window tests, the popup verb's own cases below and the
    // daemon tests run them.
    const std::vector<std::string> built = {"--daemon", "install", "uninstall", "start",      "stop",
                                            "selftest", "shot",    "popup",     "help",       "add",
                                            "add-from-text", "assign", "list-drawn", "grass", "track",
                                              "config", "export", "import", "preset", "editor"};
    std::vector<CliCase> out;
    for (const auto& c : cli_cases()) {
        const bool is_built = c.reaches_handler() &&
                              (c.args.empty() || std::find(built.begin(), built.end(), c.args[0]) != built.end());
        if (!is_built) out.push_back(c);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cli, ExeTable, ::testing::ValuesIn(unbuilt_cases()), case_name);

TEST(PopupVerb, RefusesAnUnusableScale) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"popup", "--origin", "0,0", "--size", "5,5", "--scale", "0"}, "zembrio: bad --scale 0\n"},
        {{"popup", "--origin", "0,0", "--size", "5,5", "--scale=-1"}, "zembrio: bad --scale -1\n"},
        {{"popup", "--origin", "0,0", "--size", "5,5", "--scale", "nan"}, "zembrio: bad --scale NaN\n"},
        {{"popup", "--origin", "0,0", "--size", "5,5", "--scale", "1e999"}, "zembrio: bad --scale inf\n"},
    };  // a zero --size never gets here: the command line refuses it
    for (const auto& c : cases) {
        const ChildResult r = run_child(exe(), c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ExeArguments, WideCommandLineKeepsLoneSurrogatesAsWtf8) {
    std::wstring line = L"\"C:\\Program Files\\zembrio.exe\" add \"a ";
    line += wchar_t(0xD83D);  // a high surrogate without its low half
    line += L".png\" caf\u00e9 \U0001F986";
    const auto args = platform::arguments_from_command_line(line);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "C:\\Program Files\\zembrio.exe");
    EXPECT_EQ(args[2], "a \xED\xA0\xBD.png");
    EXPECT_EQ(args[3], "caf\xC3\xA9");
    EXPECT_EQ(args[4], "\xF0\x9F\xA6\x86");
}

TEST(ExeArguments, EmptyCommandLineNamesTheProgramItself) {
    const auto args = platform::arguments_from_command_line(L"");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_TRUE(args[0].ends_with(".exe")) << args[0];
}

TEST(ExeImage, IsAWindowedProgramWithItsManifest) {
    const std::string image = read_file(exe());
    ASSERT_GT(image.size(), 0x200u);
    std::uint32_t pe = 0;
    std::memcpy(&pe, image.data() + 0x3C, sizeof pe);
    ASSERT_EQ(image.compare(pe, 4, std::string("PE\0\0", 4)), 0);
    // The optional header follows the 4-byte signature and the 20-byte file header; its
    // Subsystem field sits at offset 68 in both the 32- and 64-bit layouts.
    std::uint16_t subsystem = 0;
    std::memcpy(&subsystem, image.data() + pe + 24 + 68, sizeof subsystem);
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
#ifdef NDEBUG
    // The file a user copies: stripped (no symbol table, no debug sections) and small.
    std::uint32_t symbols_at = 0, symbols = 0;
    std::memcpy(&symbols_at, image.data() + pe + 12, sizeof symbols_at);
    std::memcpy(&symbols, image.data() + pe + 16, sizeof symbols);
    EXPECT_EQ(symbols_at, 0u);
    EXPECT_EQ(symbols, 0u);
    EXPECT_EQ(image.find(".debug_info"), std::string::npos);
    EXPECT_LT(image.size(), 6u << 20);
#endif

    HMODULE module = LoadLibraryExW(exe().wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(res, nullptr);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
    const std::string manifest(data, SizeofResource(module, res));
    FreeLibrary(module);
    for (const char* part : {"PerMonitorV2", "longPathAware", "<activeCodePage", ">UTF-8<", "asInvoker",
                             "Microsoft.Windows.Common-Controls"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace zembrio::testing
