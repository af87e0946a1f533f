// The files the page and GIF exports and `shot` write, through their verbs over a fake
// profile: each goes through a temporary file beside its target and a rename, so a write
// that fails part-way (a full disk, a file size limit, a rename refused) leaves the old file
// byte for byte, no temporary behind, and a message naming the system's reason.
#include "src/share/export_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/export/gif.hpp"
#include "core/util/format.hpp"
#include "core/util/path_text.hpp"
#include "src/cli/render_verbs.hpp"
#include "src/cli/share_verbs.hpp"
#include "tests/shell/fake_profile.hpp"
#include "tests/shell/store_test_support.hpp"
#include "tests/shell/verb_run.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::Outcome;
using testing::read_file;

// An old file of 1,200 bytes that a failed write must leave as it is.
const std::string kOld = [] {
    std::string s;
    for (int i = 0; i < 1200; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}();

// One writer: its verb, the file it writes, its further options, and the start of its
// failure line (followed by the path, ": " and the system's text).
struct Writer {
    const char* verb;
    std::string name;
    std::vector<std::string> extra;
    const char* failure;
};

const Writer kWriters[] = {
    {"export",
     "old.gif",
     {"--frames", "2", "--scale", "8"},
     "zembrio: could not write the gif: io error at "},
    {"export", "old.html", {"--frames", "1"}, "zembrio: could not write the page: io error at "},
    {"shot", "old.png", {}, "zembrio: could not write the shot: io error writing "},
    {"shot", "old.jpg", {}, "zembrio: could not write the shot: io error writing "},
    {"shot", "old.bmp", {}, "zembrio: could not write the shot: io error writing "},
    {"shot", "shot.gif", {}, "zembrio: could not write the shot: io error writing "},
};

class ExportFiles : public ::testing::Test {
  protected:
    testing::WarningCapture warnings;
    testing::FakeProfile profile;
    testing::TempDir work;

    Outcome write(const Writer& w) {
        std::vector<std::string> args{w.verb, path_text(work / w.name)};
        args.insert(args.end(), w.extra.begin(), w.extra.end());
        return testing::run_verbs(
            [](cli::Handlers& h) {
                const auto to_path = [](const cli::OsString& s) { return fs::path(s); };
                cli::install_share_handlers(h, to_path);
                cli::install_render_handlers(h, to_path);
            },
            std::move(args));
    }
    std::string failure_line(const Writer& w, const std::string& reason) const {
        return w.failure + path_text(work / w.name) + ": " + reason + "\n";
    }
};

TEST_F(ExportFiles, ASuccessReplacesTheOldFileAndLeavesNoTemporary) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        testing::write_file(work / w.name, kOld);
        const Outcome o = write(w);
        ASSERT_EQ(o.exit, 0) << o.err;
        EXPECT_NE(read_file(work / w.name), kOld);
        EXPECT_EQ(names_in(work.path()), std::vector<std::string>{w.name});
        fs::remove(work / w.name);
    }
}

// A target that is a folder: the rename is refused, the folder and its file stay, and the
// temporary written beside it is gone.
TEST_F(ExportFiles, ARefusedRenameRemovesTheTemporary) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        testing::write_file(work / w.name / "inside", kOld);
        const Outcome o = write(w);
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(o.err.starts_with(w.failure + path_text(work / w.name) + ": ")) << o.err;
        EXPECT_EQ(names_in(work.path()), std::vector<std::string>{w.name});
        EXPECT_EQ(read_file(work / w.name / "inside"), kOld);
        fs::remove_all(work / w.name);
    }
}

TEST_F(ExportFiles, AMissingFolderIsNotCreated) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        Writer in_missing = w;
        in_missing.name = "missing/" + w.name;
        const Outcome o = write(in_missing);
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.err, failure_line(in_missing, "No such file or directory"));
        EXPECT_TRUE(names_in(work.path()).empty());
    }
}

#ifndef _WIN32
// The temporary file of this process's name made a link to /dev/full: every write into it
// fails as on a full disk.
TEST_F(ExportFiles, AFullDiskKeepsTheOldFileAndSaysSo) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        testing::write_file(work / w.name, kOld);
        const fs::path tmp = work / format("{}.{}.tmp", w.name, static_cast<unsigned>(::getpid()));
        fs::create_symlink("/dev/full", tmp);
        const Outcome o = write(w);
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, failure_line(w, "No space left on device"));
        EXPECT_EQ(read_file(work / w.name), kOld);
        // The link is the test's, not a file the writer made: it stays, and nothing else came.
        EXPECT_EQ(names_in(work.path()), (std::vector<std::string>{w.name, tmp.filename().string()}));
        fs::remove(tmp);
        fs::remove(work / w.name);
    }
}

// Holds the process's file size limit at `bytes` for its lifetime; a write past it fails with
// EFBIG instead of the signal.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previous_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

// Writes land in the temporary until the limit stops them part-way (the GIF after its head,
// in a later frame): the partial temporary is removed and the old file kept.
TEST_F(ExportFiles, AWriteStoppedPartWayLeavesNoPartialFile) {
    testing::write_file(profile.file(), "");  // the loader's own write comes before the limit
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        testing::write_file(work / w.name, kOld);
        Outcome o;
        {
            const FileSizeLimit limit(1000);
            o = write(w);
        }
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.err, failure_line(w, "File too large"));
        EXPECT_EQ(read_file(work / w.name), kOld);
        EXPECT_EQ(names_in(work.path()), std::vector<std::string>{w.name});
        fs::remove(work / w.name);
    }
}
#endif

// The writers' own results: the bytes the export streams, and the page's length.
TEST(ExportWriters, FileHoldsTheExportedBytes) {
    testing::TempDir dir;
    std::vector<std::uint8_t> streamed;
    ASSERT_TRUE(gif::export_gif(
        [&](std::span<const std::uint8_t> b) -> std::expected<void, ExportError> {
            streamed.insert(streamed.end(), b.begin(), b.end());
            return {};
        },
        Config::defaults(), 3, 12, 4, {}));
    auto gif = exports::write_gif(dir / "out.gif", Config::defaults(), 3, 12, 4, {});
    ASSERT_TRUE(gif) << gif.error().to_string();
    EXPECT_EQ(*gif, streamed.size());
    EXPECT_EQ(read_file(dir / "out.gif"), std::string(streamed.begin(), streamed.end()));

    auto page = exports::write_page(dir / "two.html", Config::defaults(), 2, 12, {}, std::string("{}"));
    ASSERT_TRUE(page) << page.error().to_string();
    auto text = html::export_page(Config::defaults(), 2, 12, {}, std::string("{}"));
    ASSERT_TRUE(text);
    EXPECT_EQ(read_file(dir / "two.html"), *text);
    EXPECT_EQ(*page, text->size());

    // A refused recording creates nothing.
    auto refused = exports::write_gif(dir / "none.gif", Config::defaults(), 0, 12, 2, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "config error: a recording needs at least one frame");
    auto refused_page =
        exports::write_page(dir / "none.html", Config::defaults(), 3601, 12, {}, std::string("{}"));
    ASSERT_FALSE(refused_page);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.gif", "two.html"}));
}

}  // namespace
}  // namespace zembrio
