// The sharing verbs through the real zembrio.exe: export to a page, a GIF and a package from one
// profile, import of that package into a fresh one (whose next shot then matches the first
// profile's), presets saved, listed and used, and the manifest of `config export`. Each profile
// is a temporary %APPDATA% of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "core/package.hpp"
#include "src/config/config_files.hpp"
#include "src/platform/handle.hpp"
#include "src/store/drawn_store.hpp"
#include "src/store/track_store.hpp"
#include "tests/support/drawn_samples.hpp"
#include "tests/support/run_child.hpp"
#include "tests/win/exe_profile.hpp"

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::arg;
using testing::Profile;
using testing::read_file;
using testing::sample_asset;
using testing::TempDir;

std::uint32_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The look and the art that travel: a message, a dusk sky, rain, a sprite and a balloon
// assigned to their slots.
const std::string kLook =
    "[message]\ntext = \"QUACK QUACK\"\n"
    "[sky]\ntime_of_day = 0.75\n"
    "[weather]\nmode = \"rain\"\n"
    "[assignments]\nbig_1 = \"mallard\"\nballoon_1 = \"red\"\n";

void add_art(const Profile& p) {
    const fs::path drawn = p.config() / "drawn" / "drawn";
    ASSERT_TRUE(drawn::save(drawn / "sprites", sample_asset(AssetKind::Sprite, SizeClass::Big, U'M'),
                            AssetKind::Sprite, "mallard"));
    ASSERT_TRUE(drawn::save(drawn / "balloons", sample_asset(AssetKind::Balloon, std::nullopt, U'R'),
                            AssetKind::Balloon, "red"));
}

TEST(ExeShareVerbs, ExportThenImportIntoAFreshProfile) {
    TempDir work;
    Profile mine;
    add_art(mine);
    mine.write(kLook);

    // Option checks come before anything is loaded.
    Profile untouched;
    auto r = untouched.run({"export", "out.gif", "--fps", "0"}, work.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zembrio: --fps must be at least 1\n");
    r = untouched.run({"export", "out.zip", "--scale", "0"}, work.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "zembrio: --scale must be at least 1\n");
    EXPECT_FALSE(fs::exists(untouched.file()));
    r = mine.run({"export", "out.gif", "--frames", "0"}, work.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "zembrio: could not write the gif: config error: a recording needs at least one frame\n");
    EXPECT_FALSE(fs::exists(work / "out.gif"));

    // The page: at 1 fps the default count is one 20-second loop; the name heads its manifest.
    r = mine.run({"export", "out.html", "--fps", "1", "--name", "Duck days"}, work.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string page = read_file(work / "out.html");
    EXPECT_EQ(r.out,
              "zembrio: page written to out.html (20 frames, " + std::to_string(page.size()) + " bytes)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>") || page.starts_with("<!doctype html>"))
        << page.substr(0, 40);
    EXPECT_TRUE(contains(page, "\"Duck days\"")) << "the page's manifest lacks its name";
    EXPECT_TRUE(contains(page, "\"QUACK QUACK\"")) << "the page's manifest lacks the look";

    // The GIF: three frames reduced by four.
    r = mine.run({"export", "out.gif", "--fps", "10", "--frames", "3", "--scale", "4"}, work.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string gif = read_file(work / "out.gif");
    EXPECT_EQ(r.out,
              "zembrio: gif written to out.gif (3 frames, " + std::to_string(gif.size()) + " bytes)\n");
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(le16(gif, 6), 480u);
    EXPECT_EQ(le16(gif, 8), 270u);

    // The package: stored entries, so their names and the manifest read plainly.
    r = mine.run({"export", "out.zip", "--name", "Duck days"}, work.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: package written to out.zip\n");
    const std::string zip = read_file(work / "out.zip");
    EXPECT_TRUE(zip.starts_with("PK\x03\x04"));
    for (const char* part :
         {"manifest.json", "assets/sprite/mallard.json", "assets/balloon/red.json", "Duck days"})
        EXPECT_TRUE(contains(zip, part)) << part;

    // A fresh profile takes the art, the assignments and the look.
    Profile fresh;
    Profile bare;  // stays at the defaults
    r = fresh.run({"import", arg(work / "out.zip")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "IMPORTED 2\n  mallard\n  red\nSKIPPED 0\nASSIGNMENTS 2\nCONFLICTS 0\n"
              "zembrio: look applied\n");
    EXPECT_EQ(r.err, "");
    const std::string imported = read_file(fresh.file());
    for (const char* part : {"QUACK QUACK", "rain", "mallard", "red"})
        EXPECT_TRUE(contains(imported, part)) << part;
    EXPECT_TRUE(fs::exists(fresh.config() / "drawn" / "drawn" / "sprites" / "mallard.json"));

    // Importing again finds its documents there, the package's own, and keeps the slots.
    r = fresh.run({"import", arg(work / "out.zip")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("IMPORTED 0\nPRESENT 2\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "SKIPPED 0\nASSIGNMENTS 0\nCONFLICTS 2\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("zembrio: look applied\n")) << r.out;

    // The next shot of the fresh profile is the first profile's, not the defaults'.
    for (const Profile* p : {&mine, &fresh, &bare}) {
        const fs::path out = work / (p == &mine ? "mine.png" : p == &fresh ? "fresh.png" : "bare.png");
        r = p->run({"shot", arg(out)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    const std::string shot_mine = read_file(work / "mine.png");
    EXPECT_EQ(read_file(work / "fresh.png"), shot_mine);
    EXPECT_NE(read_file(work / "bare.png"), shot_mine);

    // A package that is not there.
    r = fresh.run({"import", arg(work / "missing.zip")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: could not import the package: ")) << r.err;
}

// A package of the sprite duckx and the balloon red, assigned, with the look of kLook.
fs::path duckx_package(const TempDir& work) {
    Profile mine;
    const fs::path drawn = mine.config() / "drawn" / "drawn";
    EXPECT_TRUE(drawn::save(drawn / "sprites", sample_asset(AssetKind::Sprite, SizeClass::Big, U'M'),
                            AssetKind::Sprite, "duckx"));
    EXPECT_TRUE(drawn::save(drawn / "balloons", sample_asset(AssetKind::Balloon, std::nullopt, U'R'),
                            AssetKind::Balloon, "red"));
    std::string look = kLook;
    look.replace(look.find("mallard"), 7, "duckx");
    mine.write(look);
    const auto r = mine.run({"export", arg(work / "duckx.zip")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return work / "duckx.zip";
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file system folds case: the user's Duckx.json and red.JSON are the documents of duckx
// and red, so the package's are refused and the user's keep every byte.
TEST(ExeShareVerbs, ImportRefusesANameTakenInAnotherCase) {
    TempDir work;
    const fs::path package = duckx_package(work);
    Profile user;
    const fs::path drawn = user.config() / "drawn" / "drawn";
    const std::string mine =
        DrawnDoc::from_asset(sample_asset(AssetKind::Sprite, SizeClass::Big, U'U')).to_json();
    write_bytes(drawn / "sprites" / "Duckx.json", mine);
    write_bytes(drawn / "balloons" / "red.JSON", "my own balloon");
    const auto r = user.run({"import", arg(package)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "IMPORTED 0\n"
              "SKIPPED 2\n"
              "  duckx: a sprite of that name already exists, refused\n"
              "  red: a balloon of that name already exists, refused\n"
              "ASSIGNMENTS 2\nCONFLICTS 0\nzembrio: look applied\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(drawn / "sprites" / "Duckx.json"), mine);
    EXPECT_EQ(read_file(drawn / "balloons" / "red.JSON"), "my own balloon");
    EXPECT_EQ(testing::names_in(drawn / "sprites"), std::vector<std::string>{"Duckx.json"});
    EXPECT_EQ(testing::names_in(drawn / "balloons"), std::vector<std::string>{"red.JSON"});
}

// A refused import writes nothing and says why: the inline [message] table the editor
// cannot edit, the line and column of a file that does not read. Mended, the same import
// brings everything in.
TEST(ExeShareVerbs, ARefusedImportWritesNothing) {
    TempDir work;
    const fs::path package = duckx_package(work);
    Profile p;
    const fs::path drawn = p.config() / "drawn" / "drawn";
    const std::string inline_message = "message = { text = \"hi\", position = \"above_grass\" }\n";
    const std::string broken = "# mine\nfps_cap = = 3\n";
    for (const std::string& text : {inline_message, broken}) {
        SCOPED_TRACE(text);
        p.write(text);
        const auto r = p.run({"import", arg(package)});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        if (text == inline_message) {
            EXPECT_EQ(r.err, "zembrio: could not import the package: could not write the [look] table into " +
                                 arg(p.file()) +
                                 ": the [message] table is written inline (message = { ... }), a form the "
                                 "editor cannot edit\n");
        } else {
            const std::string where =
                "failed to parse " + arg(p.file()) + ": TOML parse error at line 2, column ";
            EXPECT_TRUE(r.err.starts_with("zembrio: could not import the package: " + where)) << r.err;
            // The loader's own message, as a verb that loads the file gives it.
            const auto loaded = p.run({"export", arg(work / "never.zip")});
            EXPECT_EQ(loaded.exit_code, 1);
            EXPECT_EQ(r.err.substr(r.err.find(where)), loaded.err.substr(loaded.err.find(where)));
        }
        for (const char* kind : {"sprites", "balloons", "grass", "decorations"})
            EXPECT_EQ(testing::names_in(drawn / kind), std::vector<std::string>{}) << kind;
        EXPECT_EQ(read_file(p.file()), text);
        EXPECT_FALSE(fs::exists(p.config() / "config.toml.bak"));
    }

    p.write("[message]\ntext = \"hi\"\nposition = \"above_grass\"\n");
    const auto r = p.run({"import", arg(package)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "IMPORTED 2\n  duckx\n  red\nSKIPPED 0\nASSIGNMENTS 2\nCONFLICTS 0\n"
              "zembrio: look applied\n");
    const std::string imported = read_file(p.file());
    for (const char* part : {"QUACK QUACK", "rain", "duckx", "red"})
        EXPECT_TRUE(contains(imported, part)) << part;
    EXPECT_TRUE(fs::exists(drawn / "sprites" / "duckx.json"));
    EXPECT_TRUE(fs::exists(drawn / "balloons" / "red.json"));
}

// The import adds its slots to a commented [assignments] table and its look to the tables
// after it; every comment, unknown key and blank line stays where it was.
TEST(ExeShareVerbs, ImportKeepsACommentedAssignmentsTable) {
    TempDir work;
    const fs::path package = duckx_package(work);
    Profile p;
    const std::string table =
        "# mine\n"
        "[assignments]\n"
        "# the big one is mine\n"
        "big_2 = \"future-duck\"  # not drawn yet\n"
        "custom = \"kept\"\n";
    p.write(table + "\n[sky]\nenabled = false # dark\n");
    const auto r = p.run({"import", arg(package)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "IMPORTED 2\n  duckx\n  red\nSKIPPED 0\nASSIGNMENTS 2\nCONFLICTS 0\nzembrio: look applied\n");
    EXPECT_EQ(read_file(p.file()), table +
                                       "big_1 = \"duckx\"\n"
                                       "balloon_1 = \"red\"\n"
                                       "\n"
                                       "[sky]\n"
                                       "enabled = true # dark\n"
                                       "time_of_day = 0.75\n"
                                       "\n"
                                       "[weather]\n"
                                       "mode = \"rain\"\n"
                                       "intensity = 1.0\n"
                                       "seed = 1\n"
                                       "\n"
                                       "[message]\n"
                                       "text = \"QUACK QUACK\"\n"
                                       "position = \"above_grass\"\n"
                                       "fade_seconds = 8.0\n");
}

// An import whose config.toml stays locked by another process past the wait, after its
// documents were saved, prints what it saved and says config.toml was not changed. Run again
// once the lock is free, it lands the slots and the look, and reports the documents it saved
// before as there already; a document of the user's that differs from the package's is
// refused both times.
TEST(ExeShareVerbs, AnImportWhoseLockWaitFailsSaysWhatItSavedAndTheRerunWhatIsTrue) {
    using namespace std::chrono;
    TempDir work;
    constexpr int n = 2000;
    Config look = Config::defaults();
    look.assignments.small_9 = "doc-1";
    look.assignments.balloon_5 = "doc-2";
    look.sky.time_of_day = 0.75f;
    Manifest m = package::shared_manifest(package::look_config(look), "many");
    const std::string tile =
        DrawnDoc::from_asset(sample_asset(AssetKind::Grass, std::nullopt, U'w')).to_json();
    std::vector<PackageDocument> docs;
    for (int i = 0; i < n; ++i) {
        const std::string name = "doc-" + std::to_string(i);
        m.add_asset(AssetKind::Grass, name);
        docs.push_back({name, tile, AssetKind::Grass});
    }
    m.add_asset(AssetKind::Grass, "mine");
    docs.push_back({"mine", tile, AssetKind::Grass});
    const fs::path package = work / "many.zip";
    write_bytes(package, package::build(m, docs).value());

    Profile p;
    const std::string config = "# mine\nfps_cap = 30\n";
    p.write(config);
    const fs::path grass = p.config() / "drawn" / "drawn" / "grass";
    const std::string my_tile =
        DrawnDoc::from_asset(sample_asset(AssetKind::Grass, std::nullopt, U'm')).to_json();
    write_bytes(grass / "mine.json", my_tile);

    testing::ChildResult first;
    std::thread import([&] { first = p.run({"import", arg(package)}); });
    // The documents are saved after the plan has let the lock go: the first one on disk is
    // the moment to take it, long before the last one.
    const auto deadline = steady_clock::now() + 120s;
    while (!fs::exists(grass / "doc-0.json") && steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    bool still_saving = false;
    {
        auto lock = config_edit::lock_file(p.file());
        still_saving = !fs::exists(grass / ("doc-" + std::to_string(n - 1) + ".json"));
        import.join();  // the import gives up after its wait, the lock still held
        EXPECT_TRUE(lock.has_value()) << lock.error().text();
    }
    ASSERT_TRUE(still_saving) << "the import had saved every document before the lock was taken";

    std::string saved = "IMPORTED " + std::to_string(n) + "\n";
    std::string present = "PRESENT " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        saved += "  doc-" + std::to_string(i) + "\n";
        present += "  doc-" + std::to_string(i) +
                   ": a grass of that name is already there, the same as the package's\n";
    }
    const std::string refused = "SKIPPED 1\n  mine: a grass of that name already exists, refused\n";
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_EQ(first.out, saved + refused + "ASSIGNMENTS 0\nCONFLICTS 0\n");
    EXPECT_TRUE(
        first.err.starts_with("zembrio: could not import the package: io error at " + arg(p.file()) + ": "))
        << first.err;
    EXPECT_TRUE(first.err.ends_with("; config.toml was not changed\n")) << first.err;
    EXPECT_EQ(first.err.find('\n'), first.err.size() - 1) << first.err;
    EXPECT_EQ(read_file(p.file()), config);
    EXPECT_FALSE(fs::exists(p.config() / "config.toml.bak"));
    EXPECT_EQ(testing::names_in(grass).size(), std::size_t{n + 1});

    const auto again = p.run({"import", arg(package)});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out,
              "IMPORTED 0\n" + present + refused + "ASSIGNMENTS 2\nCONFLICTS 0\nzembrio: look applied\n");
    EXPECT_EQ(again.err, "");
    const auto loaded = config_edit::load_file(p.file());
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->assignments.small_9, "doc-1");
    EXPECT_EQ(loaded->assignments.balloon_5, "doc-2");
    EXPECT_EQ(loaded->sky.time_of_day, 0.75f);
    EXPECT_TRUE(read_file(p.file()).starts_with(config));
    EXPECT_EQ(read_file(p.config() / "config.toml.bak"), config);
    EXPECT_EQ(read_file(grass / "mine.json"), my_tile);
}

// While an import of 4,000 documents runs, eight assigns started a second into it all land,
// each within 2 s: config.toml's lock is not held while the package is read and checked or
// while its documents are saved. The import's own slots and look are edited into the file
// as the assigns left it.
TEST(ExeShareVerbs, AssignsDuringALongImportLand) {
    using namespace std::chrono;
    TempDir work;
    Config look = Config::defaults();
    look.assignments.small_9 = "doc-1";
    look.assignments.balloon_5 = "doc-2";
    look.sky.time_of_day = 0.75f;
    Manifest m = package::shared_manifest(package::look_config(look), "many");
    const std::string tile =
        DrawnDoc::from_asset(sample_asset(AssetKind::Grass, std::nullopt, U'w')).to_json();
    std::vector<PackageDocument> docs;
    for (int i = 0; i < 4000; ++i) {
        const std::string name = "doc-" + std::to_string(i);
        m.add_asset(AssetKind::Grass, name);
        docs.push_back({name, tile, AssetKind::Grass});
    }
    const fs::path package = work / "many.zip";
    write_bytes(package, package::build(m, docs).value());

    Profile p;
    const std::string mine = "# mine\nfps_cap = 30\n";
    p.write(mine);
    testing::ChildResult imported;
    std::atomic<bool> import_done = false;
    steady_clock::time_point import_end;
    std::thread import([&] {
        imported = p.run({"import", arg(package)});
        import_end = steady_clock::now();
        import_done = true;
    });
    std::this_thread::sleep_for(1s);
    const bool running_at_start = !import_done;

    const std::vector<std::string> slots = {"big_1",   "big_2",   "small_1",   "small_2",
                                            "small_3", "small_4", "balloon_1", "balloon_4"};
    std::vector<testing::ChildResult> results(slots.size());
    std::vector<duration<double>> took(slots.size());
    std::vector<steady_clock::time_point> ended(slots.size());
    // A gate, not a latch: this standard library's atomic waits can miss a wake-up under wine.
    std::promise<void> go;
    const std::shared_future<void> gate = go.get_future().share();
    std::vector<std::thread> verbs;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        verbs.emplace_back([&, i] {
            gate.wait();
            const auto begun = steady_clock::now();
            results[i] = p.run({"assign", slots[i], "name-" + slots[i]});
            ended[i] = steady_clock::now();
            took[i] = ended[i] - begun;
        });
    }
    go.set_value();
    for (auto& t : verbs) t.join();
    import.join();

    EXPECT_TRUE(running_at_start) << "the import ended within a second: nothing ran beside it";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(results[i].exit_code, 0) << slots[i] << ": " << results[i].err;
        EXPECT_EQ(results[i].out, "zembrio: " + slots[i] + " = name-" + slots[i] + "\n");
        EXPECT_LT(took[i].count(), 2.0) << slots[i];
        EXPECT_LT(ended[i], import_end) << slots[i] << " ended after the import: nothing ran beside it";
    }
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_TRUE(imported.out.starts_with("IMPORTED 4000\n  doc-0\n")) << imported.out.substr(0, 80);
    EXPECT_TRUE(imported.out.ends_with("SKIPPED 0\nASSIGNMENTS 2\nCONFLICTS 0\nzembrio: look applied\n"))
        << imported.out.substr(imported.out.size() - std::min<std::size_t>(imported.out.size(), 120));
    const auto config = config_edit::load_file(p.file());
    ASSERT_TRUE(config) << config.error().text();
    for (const auto& entry : config->assignments.entries()) {
        if (std::find(slots.begin(), slots.end(), entry.key) != slots.end()) {
            EXPECT_EQ(entry.name.value_or(""), "name-" + std::string(entry.key)) << entry.key;
        }
    }
    EXPECT_EQ(config->assignments.small_9, "doc-1");
    EXPECT_EQ(config->assignments.balloon_5, "doc-2");
    EXPECT_EQ(config->sky.time_of_day, 0.75f);
    EXPECT_TRUE(read_file(p.file()).starts_with(mine));
    EXPECT_EQ(testing::names_in(p.config() / "drawn" / "drawn" / "grass").size(), 4000u);
}

// The names an import's report lists under IMPORTED.
std::vector<std::string> imported_names(const std::string& report) {
    std::vector<std::string> names;
    std::size_t at = report.find("IMPORTED ");
    if (at == std::string::npos) return names;
    at = report.find('\n', at) + 1;
    while (report.compare(at, 2, "  ") == 0) {
        const std::size_t end = report.find('\n', at);
        names.push_back(report.substr(at + 2, end - at - 2));
        at = end + 1;
    }
    return names;
}

// Two imports at once into one profile, of packages that carry the same names: every name is
// saved by one of them and reported taken by the other; no document is written over another.
TEST(ExeShareVerbs, TwoImportsAtOnceNeverWriteOneNameTwice) {
    TempDir work;
    constexpr int n = 300;
    const char inks[] = {'a', 'b'};
    for (const char ink : inks) {
        Manifest m;
        m.name = std::string(1, ink);
        const std::string doc =
            DrawnDoc::from_asset(sample_asset(AssetKind::Grass, std::nullopt, static_cast<char32_t>(ink)))
                .to_json();
        std::vector<PackageDocument> docs;
        for (int i = 0; i < n; ++i) {
            m.add_asset(AssetKind::Grass, "tile-" + std::to_string(i));
            docs.push_back({"tile-" + std::to_string(i), doc, AssetKind::Grass});
        }
        write_bytes(work / (std::string(1, ink) + ".zip"), package::build(m, docs).value());
    }
    Profile p;
    testing::ChildResult results[2];
    std::promise<void> go;  // a gate, as above
    const std::shared_future<void> gate = go.get_future().share();
    std::vector<std::thread> imports;
    for (int k = 0; k < 2; ++k) {
        imports.emplace_back([&, k] {
            gate.wait();
            results[k] = p.run({"import", arg(work / (std::string(1, inks[k]) + ".zip"))});
        });
    }
    go.set_value();
    for (auto& t : imports) t.join();
    const fs::path grass = p.config() / "drawn" / "drawn" / "grass";
    std::size_t saved = 0;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(results[k].exit_code, 0) << results[k].err;
        const auto names = imported_names(results[k].out);
        saved += names.size();
        EXPECT_TRUE(contains(results[k].out, "SKIPPED " + std::to_string(n - names.size()) + "\n"))
            << results[k].out.substr(0, 200);
        for (const std::string& name : names) {
            auto doc = drawn::load(grass, AssetKind::Grass, name);
            ASSERT_TRUE(doc) << name;
            EXPECT_EQ(doc->frames[0].chars[0], static_cast<char32_t>(inks[k])) << name;
        }
    }
    EXPECT_EQ(saved, std::size_t{n});
    EXPECT_EQ(testing::names_in(grass).size(), std::size_t{n});
}

// An edit whose config.toml cannot be replaced (another program holds it open without delete
// sharing) fails with its message and leaves config.toml and config.toml.bak byte for byte,
// with no temporary file beside them.
TEST(ExeShareVerbs, AFailedEditKeepsTheFileAndItsBackup) {
    TempDir work;
    const fs::path package = duckx_package(work);
    Profile p;
    auto r = p.run({"preset", "save", "sunny"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string mine = "# mine\r\nfps_cap = 24\r\n";
    const std::string backup = "# the backup of an earlier edit\n";
    p.write(mine);
    write_bytes(p.config() / "config.toml.bak", backup);
    const struct {
        std::vector<std::string> args;
        std::string failure;
        std::string out;  // an import says what it saved before its config step failed
    } cases[] = {
        {{"assign", "big1", "duckx"}, "zembrio: io error at ", ""},
        {{"preset", "use", "sunny"}, "zembrio: could not apply the preset: io error at ", ""},
        {{"import", arg(package)},
         "zembrio: could not import the package: io error at ",
         "IMPORTED 2\n  duckx\n  red\nSKIPPED 0\nASSIGNMENTS 0\nCONFLICTS 0\n"},
    };
    const platform::UniqueHandle held(CreateFileW(p.file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        r = p.run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.starts_with(c.failure + arg(p.file()) + ": ")) << r.err;
        EXPECT_TRUE(contains(r.err, "(os error ")) << r.err;  // the system's own words
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(read_file(p.file()), mine);
        EXPECT_EQ(read_file(p.config() / "config.toml.bak"), backup);
        for (const std::string& name : testing::names_in(p.config()))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// A name typed in any script reaches the same file through `save`, `list` and `use`: the
// command line's UTF-16 becomes UTF-8 and back, never the ANSI code page.
TEST(ExeShareVerbs, PresetNamesInAnyScript) {
    const char8_t* const names[] = {u8"caf\u00e9", u8"\u0401\u043b\u043a\u0430",
                                    u8"\u03a9\u03bc\u03ad\u03b3\u03b1", u8"\u685c\u306e\u591c",
                                    u8"\U0001f986 duck"};
    Profile mine;
    Profile other;
    other.write("# theirs\n");
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string name(reinterpret_cast<const char*>(names[i]));
        SCOPED_TRACE(name);
        mine.write("[message]\ntext = \"LOOK " + std::to_string(i) + "\"\n");
        auto r = mine.run({"preset", "save", name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const fs::path saved =
            mine.config() / "presets" / fs::path(std::u8string(names[i]) + u8".zembriopreset");
        EXPECT_EQ(r.out, "zembrio: preset saved to " + arg(saved) + "\n");
        ASSERT_TRUE(fs::is_regular_file(saved));
        fs::create_directories(other.config() / "presets");
        fs::copy_file(saved, other.config() / "presets" / saved.filename());
        listed.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    std::string list;
    for (const auto& name : listed) list += "  " + name + "\n";
    EXPECT_EQ(other.run({"preset", "list"}).out, list);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string name(reinterpret_cast<const char*>(names[i]));
        SCOPED_TRACE(name);
        const auto r = other.run({"preset", "use", name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "zembrio: preset " + name + " applied\n");
        EXPECT_TRUE(contains(read_file(other.file()), "LOOK " + std::to_string(i)))
            << read_file(other.file());
    }
}

TEST(ExeShareVerbs, PresetsAndTheConfigManifest) {
    TempDir work;
    Profile mine;
    add_art(mine);
    mine.write(kLook);
    auto r = mine.run({"preset", "list"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zembrio: no presets yet\n");
    EXPECT_TRUE(fs::is_directory(mine.config() / "presets"));

    r = mine.run({"preset", "save", "sunny"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path saved = mine.config() / "presets" / "sunny.zembriopreset";
    EXPECT_EQ(r.out, "zembrio: preset saved to " + arg(saved) + "\n");
    r = mine.run({"preset", "save", "..\\evil"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zembrio: could not save the preset: illegal preset name \"..\\\\evil\"\n");
    r = mine.run({"preset", "list"});
    EXPECT_EQ(r.out, "  sunny\n");

    // Another profile with a file of its own applies the copied preset's look.
    Profile other;
    const std::string theirs = "# theirs\nfps_cap = 60\n";
    other.write(theirs);
    fs::create_directories(other.config() / "presets");
    fs::copy_file(saved, other.config() / "presets" / "sunny.zembriopreset");
    // A name that could lead out of the presets folder is refused before any file is opened.
    fs::copy_file(saved, other.config() / "outside.zembriopreset");
    for (const std::string& name :
         std::vector<std::string>{"..\\outside", "..\\..\\x", arg(other.config() / "outside")}) {
        r = other.run({"preset", "use", name});
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(r.out, "");
        std::string quoted;
        for (char c : name) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_EQ(r.err, "zembrio: could not read the preset: illegal preset name \"" + quoted + "\"\n");
    }
    r = other.run({"preset", "use", "cloudy"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: could not read the preset: ")) << r.err;
    EXPECT_EQ(read_file(other.file()), theirs);

    r = other.run({"preset", "use", "sunny"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: preset sunny applied\n");
    const std::string applied = read_file(other.file());
    EXPECT_TRUE(applied.starts_with(theirs)) << applied;
    EXPECT_TRUE(contains(applied, "QUACK QUACK")) << applied;
    EXPECT_EQ(read_file(other.config() / "config.toml.bak"), theirs);

    // config export goes through the loader: a missing file is written first.
    Profile empty;
    r = empty.run({"config", "export", "look.json"}, work.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "zembrio: config manifest written to look.json\n");
    EXPECT_TRUE(fs::exists(empty.file()));
    const std::string manifest = read_file(work / "look.json");
    EXPECT_TRUE(manifest.starts_with("{")) << manifest;
    EXPECT_TRUE(contains(manifest, "\"zembrio config\"")) << manifest;
    r = empty.run({"config", "export", arg(work.path())});  // a folder is in the way
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: could not write the manifest: ")) << r.err;
}

// A preset carries the look as the file holds it: an assignment to art not drawn yet and a
// personality entry that names no duck, which the start-up repair leaves out of its model,
// are saved and written back by `preset use` with the rest.
TEST(ExeShareVerbs, APresetKeepsWhatTheFileHolds) {
    Profile p;
    add_art(p);
    p.write(
        "# mine\n"
        "[assignments]\nbig_1 = \"mallard\"\nsmall_1 = \"foo\"\n"
        "[[personality]]\nslot = \"balloon_1\"\nbob = 0.5\n"
        "[[personality]]\nslot = \"big_1\"\ngait_speed = 1.5\n");
    auto r = p.run({"preset", "save", "mine"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // What the file holds in between is replaced by the preset's.
    p.write("# mine\n[assignments]\nbig_2 = \"mallard\"\n");
    r = p.run({"preset", "use", "mine"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto applied = config_edit::load_file(p.file());
    ASSERT_TRUE(applied) << applied.error().text();
    AssignmentsConfig slots;
    slots.big_1 = "mallard";
    slots.small_1 = "foo";
    EXPECT_EQ(applied->assignments, slots);
    PersonalityConfig stray;
    stray.slot = "balloon_1";
    stray.bob = 0.5f;
    PersonalityConfig leader;
    leader.slot = "big_1";
    leader.gait_speed = 1.5f;
    EXPECT_EQ(applied->personality, (std::vector<PersonalityConfig>{stray, leader}));
    EXPECT_TRUE(read_file(p.file()).starts_with("# mine\n")) << read_file(p.file());
}

// On a file that does not read, `preset use` and `track use` give the reader's error with
// its line, as `import` does, and leave the file as it was.
TEST(ExeShareVerbs, PresetAndTrackUseOnAFileThatDoesNotReadSayWhere) {
    Profile p;
    auto r = p.run({"preset", "save", "plain"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(track::save(p.config() / "tracks", "march", {}));
    const std::string broken = "# mine\nfps_cap = 30\n[sky\n";
    p.write(broken);
    const std::string where = "failed to parse " + arg(p.file()) + ": TOML parse error at line 3, column ";
    r = p.run({"preset", "use", "plain"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: could not apply the preset: " + where)) << r.err;
    r = p.run({"track", "use", "march"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("zembrio: could not point the parade at march: " + where)) << r.err;
    EXPECT_EQ(read_file(p.file()), broken);
    EXPECT_FALSE(fs::exists(p.config() / "config.toml.bak"));
}

// An export or shot that cannot put its file in place (the old file held open without
// delete sharing, as a viewer may hold it; a missing folder) fails with the system's reason,
// leaves the old file byte for byte and no temporary file beside it.
TEST(ExeShareVerbs, AFailedWriteKeepsTheOldFile) {
    TempDir work;
    Profile mine;
    std::string old;
    for (int i = 0; i < 1200; ++i) old += static_cast<char>('a' + i % 26);
    const struct {
        std::vector<std::string> args;
        const char* failure;
    } cases[] = {
        {{"export", "old.gif", "--frames", "2", "--scale", "8"},
         "zembrio: could not write the gif: io error at "},
        {{"export", "old.html", "--frames", "1"}, "zembrio: could not write the page: io error at "},
        {{"shot", "old.png"}, "zembrio: could not write the shot: io error writing "},
        {{"shot", "old.jpg"}, "zembrio: could not write the shot: io error writing "},
    };
    for (const auto& c : cases) {
        const std::string& name = c.args[1];
        SCOPED_TRACE(name);
        {
            std::ofstream out(work / name, std::ios::binary);
            out << old;
        }
        {
            const platform::UniqueHandle held(CreateFileW((work / name).c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
            const auto r = mine.run(c.args, work.path());
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with(c.failure + name + ": ")) << r.err;
            EXPECT_TRUE(contains(r.err, "(os error ")) << r.err;  // the system's own words
        }
        EXPECT_EQ(read_file(work / name), old);
        EXPECT_EQ(testing::names_in(work.path()), std::vector<std::string>{name});
        fs::remove(work / name);

        // Into a folder that does not exist: nothing is created.
        std::vector<std::string> args = c.args;
        args[1] = "missing\\" + name;
        const auto r = mine.run(args, work.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.failure + args[1] + ": No such file or directory\n");
        EXPECT_TRUE(testing::names_in(work.path()).empty());
    }
}

}  // namespace
}  // namespace zembrio
