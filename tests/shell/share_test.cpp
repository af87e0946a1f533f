// Packages and presets on disk: export from a folder set, Python's zipfile as the
// independent reader, import into a fresh folder set (the report, the store's
// documents, the merged assignments, the user's comments and the backup), and presets
// saved, listed and applied to a commented CRLF config.toml.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/config/config_files.hpp"
#include "src/share/package_files.hpp"
#include "src/share/preset_files.hpp"
#include "src/store/drawn_store.hpp"
#include "tests/shell/store_test_support.hpp"

#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace zembrio {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

ShareFolders folders_in(const fs::path& root) {
    return {root / "config.toml",
            {root / "drawn" / "sprites", root / "drawn" / "balloons", root / "drawn" / "grass",
             root / "drawn" / "decorations"}};
}

DrawnAsset blank_asset(AssetKind kind, std::uint64_t cols, std::uint64_t rows,
                       std::optional<SizeClass> size = {}) {
    Sprite s = Sprite::blank(cols, rows);
    return DrawnAsset{{s}, std::nullopt, size, kind};
}

void save(const ShareFolders& f, const DrawnAsset& asset, std::string_view name) {
    auto saved = drawn::save(f.folder(asset.kind), asset, asset.kind, name);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
}

// A folder set with two sprites, a balloon and a grass tile, saved by the store.
ShareFolders art_folders(const fs::path& root) {
    const ShareFolders f = folders_in(root);
    save(f, blank_asset(AssetKind::Sprite, 150, 70, SizeClass::Big), "hero");
    save(f, blank_asset(AssetKind::Sprite, 75, 35, SizeClass::Small), "alpha");
    save(f, blank_asset(AssetKind::Balloon, 7, 5), "ball");
    save(f, blank_asset(AssetKind::Grass, 3, 2), "lawn");
    return f;
}

Config live_config() {
    Config c = Config::defaults();
    c.assignments.big_1 = "hero";
    c.assignments.balloon_1 = "ball";
    c.sky.time_of_day = 0.75f;
    return c;
}

std::string error_of(const std::expected<ImportReport, PackageError>& r) {
    return r ? std::string("imported") : r.error().message();
}

TEST(PackageFiles, ExportListsInKindAndNameOrderAndIsRepeatable) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    const fs::path target = dir / "new" / "deeper" / "art.zembrio";
    ASSERT_TRUE(package::export_to(target, live_config(), "zembrio package", from).has_value());
    ASSERT_TRUE(
        package::export_to(dir / "again.zembrio", live_config(), "zembrio package", from).has_value());
    EXPECT_EQ(read_file(target), read_file(dir / "again.zembrio"));
    EXPECT_EQ(testing::names_in(target.parent_path()), std::vector<std::string>{"art.zembrio"});
#ifndef _WIN32
    const auto r = testing::run_child(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\n"
         "assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())\n"
         "print(' '.join(z.namelist()))\n"
         "m = json.loads(z.read('manifest.json'))\n"
         "print(m['name'], [(a['kind'], a['name']) for a in m['assets']], m['assignments'])\n"
         "print(sorted(m['config_fragment']['assignments'].items()), 'hotkey' in m['config_fragment'])\n"
         "print(z.read('assets/sprite/hero.json') == open(sys.argv[2], 'rb').read())\n",
         target.string(), (from.folder(AssetKind::Sprite) / "hero.json").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "manifest.json assets/sprite/alpha.json assets/sprite/hero.json assets/balloon/ball.json "
        "assets/grass/lawn.json\n"
        "zembrio package [('sprite', 'alpha'), ('sprite', 'hero'), ('balloon', 'ball'), ('grass', 'lawn')] "
        "{'balloon_1': 'ball', 'big_1': 'hero'}\n"
        "[('balloon_1', 'ball'), ('big_1', 'hero')] False\n"
        "True\n");
#endif
}

constexpr std::string_view kUserConfig =
    "# my own settings\n"
    "loop_seconds = 30.0 # slow\n"
    "\n"
    "[assignments]\n"
    "big_1 = \"mine\"\n"
    "\n"
    "[sky]\n"
    "# the sky stays as I wrote it\n"
    "enabled = false\n";

TEST(PackageFiles, ImportIntoAFreshFolderSetThenAgain) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    const fs::path pkg = dir / "art.zembrio";
    ASSERT_TRUE(package::export_to(pkg, live_config(), "zembrio package", from).has_value());

    const ShareFolders to = folders_in(dir / "b");
    write_file(to.config_file, std::string(kUserConfig));
    auto first = package::import_from(pkg, to);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->text(),
              "IMPORTED 4\n  alpha\n  hero\n  ball\n  lawn\n"
              "SKIPPED 0\n"
              "ASSIGNMENTS 1\n"
              "CONFLICTS 1\n  big_1: keeps \"mine\" (the package wanted \"hero\")\n");
    // The saved documents are the store's own rendering: here the same bytes as the source.
    for (const auto& [kind, name] :
         std::vector<std::pair<AssetKind, std::string>>{{AssetKind::Sprite, "alpha"},
                                                        {AssetKind::Sprite, "hero"},
                                                        {AssetKind::Balloon, "ball"},
                                                        {AssetKind::Grass, "lawn"}}) {
        EXPECT_EQ(read_file(to.folder(kind) / (name + ".json")),
                  read_file(from.folder(kind) / (name + ".json")))
            << name;
        EXPECT_TRUE(drawn::load(to.folder(kind), kind, name).has_value()) << name;
    }
    const std::string merged = read_file(to.config_file);
    EXPECT_EQ(merged,
              "# my own settings\n"
              "loop_seconds = 30.0 # slow\n"
              "\n"
              "[assignments]\n"
              "big_1 = \"mine\"\n"
              "balloon_1 = \"ball\"\n"
              "\n"
              "[sky]\n"
              "# the sky stays as I wrote it\n"
              "enabled = false\n");
    EXPECT_EQ(read_file(dir / "b" / "config.toml.bak"), kUserConfig);

    const auto stamp = fs::last_write_time(to.folder(AssetKind::Sprite) / "hero.json");
    auto second = package::import_from(pkg, to);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    // The documents there are the package's own, byte for byte: not refused.
    EXPECT_EQ(second->text(),
              "IMPORTED 0\n"
              "PRESENT 4\n"
              "  alpha: a sprite of that name is already there, the same as the package's\n"
              "  hero: a sprite of that name is already there, the same as the package's\n"
              "  ball: a balloon of that name is already there, the same as the package's\n"
              "  lawn: a grass of that name is already there, the same as the package's\n"
              "SKIPPED 0\n"
              "ASSIGNMENTS 0\n"
              "CONFLICTS 2\n"
              "  balloon_1: keeps \"ball\" (the package wanted \"ball\")\n"
              "  big_1: keeps \"mine\" (the package wanted \"hero\")\n");
    // Nothing taken, nothing written: the file and the backup of the original stay.
    EXPECT_EQ(read_file(to.config_file), merged);
    EXPECT_EQ(read_file(dir / "b" / "config.toml.bak"), kUserConfig);
    EXPECT_EQ(fs::last_write_time(to.folder(AssetKind::Sprite) / "hero.json"), stamp);
}

TEST(PackageFiles, TheLookStepWritesOnlyTheLook) {
    TempDir dir;
    const ShareFolders from = folders_in(dir / "a");
    Config look = live_config();
    look.assignments = {};
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", look, "p", from).has_value());
    const ShareFolders to = folders_in(dir.path());
    const fs::path config = to.config_file;
    write_file(config, std::string(kUserConfig));
    const auto look_of = [&](const fs::path& package) {
        auto plan = package::plan_import(package, to);
        EXPECT_TRUE(plan.has_value()) << plan.error().message();
        auto done = plan ? package::carry_out(*plan, to, package::LookStep::Apply)
                         : std::unexpected(PackageError{PackageError::ManifestNotUtf8{}});
        EXPECT_TRUE(done.has_value()) << done.error().message();
        return done ? done->look : std::unexpected(ConfigError{});
    };
    EXPECT_EQ(look_of(dir / "p.zembrio"), true);
    EXPECT_EQ(read_file(config),
              "# my own settings\n"
              "loop_seconds = 30.0 # slow\n"
              "\n"
              "[assignments]\n"
              "big_1 = \"mine\"\n"
              "\n"
              "[sky]\n"
              "# the sky stays as I wrote it\n"
              "enabled = true\n"
              "time_of_day = 0.75\n"
              "\n"
              "[weather]\n"
              "mode = \"off\"\n"
              "intensity = 1.0\n"
              "seed = 1\n"
              "\n"
              "[message]\n"
              "text = \"\"\n"
              "position = \"above_grass\"\n"
              "fade_seconds = 8.0\n");

    // An empty fragment writes nothing.
    Manifest empty;
    empty.name = "p";
    write_file(dir / "empty.zembrio", package::build(empty, {}).value_or(""));
    write_file(config, std::string(kUserConfig));
    EXPECT_EQ(look_of(dir / "empty.zembrio"), false);
    EXPECT_EQ(read_file(config), kUserConfig);
}

TEST(PackageFiles, MissingConfigIsCreatedOnlyWhenTheManifestAssigns) {
    TempDir dir;
    const ShareFolders from = folders_in(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "none.zembrio", Config::defaults(), "p", from).has_value());
    ASSERT_TRUE(package::export_to(dir / "some.zembrio", live_config(), "p", from).has_value());
    const ShareFolders to = folders_in(dir / "b");
    ASSERT_TRUE(package::import_from(dir / "none.zembrio", to).has_value());
    EXPECT_FALSE(fs::exists(to.config_file));
    auto some = package::import_from(dir / "some.zembrio", to);
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->assignments, 2u);
    auto written = config_edit::load_file(to.config_file);
    ASSERT_TRUE(written.has_value());
    Config expected = Config::defaults();
    expected.assignments = live_config().assignments;
    EXPECT_EQ(*written, expected);
}

TEST(PackageFiles, RefusalsLeaveEverythingAsItWas) {
    TempDir dir;
    const ShareFolders to = folders_in(dir / "b");
    // One sound document, one of the wrong size: neither is saved.
    Manifest m = package::shared_manifest(Config::defaults(), "p");
    m.add_asset(AssetKind::Grass, "lawn");
    m.add_asset(AssetKind::Balloon, "ball");
    const std::vector<PackageDocument> docs{
        {"lawn", DrawnDoc::from_asset(blank_asset(AssetKind::Grass, 3, 2)).to_json(), AssetKind::Grass},
        {"ball", DrawnDoc::from_asset(blank_asset(AssetKind::Balloon, 9, 5)).to_json(), AssetKind::Balloon}};
    auto bytes = package::build(m, docs);
    ASSERT_TRUE(bytes.has_value());
    write_file(dir / "bad.zembrio", *bytes);
    EXPECT_TRUE(
        error_of(package::import_from(dir / "bad.zembrio", to)).starts_with("bad drawn-document dimensions"));
    EXPECT_FALSE(fs::exists(to.folder(AssetKind::Grass)));

    // Above 256 MiB: refused from its size, never read.
    { std::ofstream big(dir / "big.zembrio", std::ios::binary); }
    fs::resize_file(dir / "big.zembrio", 268435457);
    EXPECT_EQ(error_of(package::import_from(dir / "big.zembrio", to)),
              "io error at " + store::path_text(dir / "big.zembrio") +
                  ": the file is 268435457 bytes (the limit is 268435456)");
    EXPECT_TRUE(error_of(package::import_from(dir / "missing.zembrio", to))
                    .starts_with("io error at " + store::path_text(dir / "missing.zembrio") + ": "));

    // A document whose stem breaks the name rule stops the export; nothing is written.
    const ShareFolders from = folders_in(dir / "a");
    write_file(from.folder(AssetKind::Sprite) / "Hero.json", "{}");
    auto exported = package::export_to(dir / "out.zembrio", Config::defaults(), "p", from);
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error().message(), "illegal asset name \"Hero\" in the manifest");
    EXPECT_FALSE(fs::exists(dir / "out.zembrio"));
}

// A document saved by this import counts as taken for the documents after it, also when
// two kinds share one folder; names already there are refused; the rest keep manifest order.
TEST(PackageFiles, NamesSavedByTheImportAreTakenForTheDocumentsAfterIt) {
    TempDir dir;
    const fs::path shared = dir / "b" / "drawn";
    const ShareFolders to{dir / "b" / "config.toml", {shared, shared, shared, shared}};
    DrawnAsset old = blank_asset(AssetKind::Grass, 3, 2);
    old.frames[0].chars[0] = U'o';  // not the package's "old"
    save(to, old, "old");
    Manifest m = package::shared_manifest(Config::defaults(), "p");
    std::vector<PackageDocument> docs;
    const std::vector<std::pair<AssetKind, DrawnAsset>> art = {
        {AssetKind::Grass, blank_asset(AssetKind::Grass, 3, 2)},
        {AssetKind::Sprite, blank_asset(AssetKind::Sprite, 75, 35, SizeClass::Small)},
        {AssetKind::Balloon, blank_asset(AssetKind::Balloon, 7, 5)},
    };
    for (const auto& [name, which] : std::vector<std::pair<std::string, std::size_t>>{
             {"zed", 0}, {"hero", 1}, {"old", 0}, {"hero", 2}, {"alpha", 2}}) {
        const auto& [kind, asset] = art[which];
        m.add_asset(kind, name);
        docs.push_back({name, DrawnDoc::from_asset(asset).to_json(), kind});
    }
    auto bytes = package::build(m, docs);
    ASSERT_TRUE(bytes.has_value());
    write_file(dir / "art.zembrio", *bytes);
    auto report = package::import_from(dir / "art.zembrio", to);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->text(),
              "IMPORTED 3\n  zed\n  hero\n  alpha\n"
              "SKIPPED 2\n"
              "  old: a grass of that name already exists, refused\n"
              "  hero: a balloon of that name already exists, refused\n"
              "ASSIGNMENTS 0\n"
              "CONFLICTS 0\n");
    EXPECT_EQ(drawn::list_names(shared), (std::vector<std::string>{"alpha", "hero", "old", "zed"}));
    EXPECT_TRUE(drawn::load(shared, AssetKind::Sprite, "hero").has_value());
}

// The import sweeps each folder once at its end, for the temporaries that dead writers
// left for the documents it saved there, as each save would have done.
TEST(PackageFiles, TheImportRemovesDeadWritersTemporariesOfWhatItSaved) {
    TempDir dir;
    const ShareFolders to = folders_in(dir / "b");
    const fs::path grass = to.folder(AssetKind::Grass);
    const fs::path sprites = to.folder(AssetKind::Sprite);
    // No process has an id this large on either system.
    for (const char* name :
         {"lawn.json.4000000000.tmp", "other.json.4000000000.tmp", "hero.json.4000000000.tmp"})
        write_file(grass / name, "x");
    write_file(sprites / "hero.json.4000000000.tmp", "x");
    Manifest m = package::shared_manifest(Config::defaults(), "p");
    m.add_asset(AssetKind::Grass, "lawn");
    m.add_asset(AssetKind::Sprite, "hero");
    const std::vector<PackageDocument> docs{
        {"lawn", DrawnDoc::from_asset(blank_asset(AssetKind::Grass, 3, 2)).to_json(), AssetKind::Grass},
        {"hero", DrawnDoc::from_asset(blank_asset(AssetKind::Sprite, 75, 35, SizeClass::Small)).to_json(),
         AssetKind::Sprite}};
    auto bytes = package::build(m, docs);
    ASSERT_TRUE(bytes.has_value());
    write_file(dir / "art.zembrio", *bytes);
    auto report = package::import_from(dir / "art.zembrio", to);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->imported, (std::vector<std::string>{"lawn", "hero"}));
    EXPECT_EQ(testing::entries(grass), (std::vector<std::string>{"hero.json.4000000000.tmp", "lawn.json",
                                                                 "other.json.4000000000.tmp"}));
    EXPECT_EQ(testing::entries(sprites), std::vector<std::string>{"hero.json"});
}

// A file system that folds case takes "Duckx.json" for the file "duckx.json": a package's
// duckx is refused beside it, on every system, and the user's file keeps its bytes.
TEST(PackageFiles, ANameTakenInAnotherCaseIsRefused) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", Config::defaults(), "p", from).has_value());
    const ShareFolders to = folders_in(dir / "b");
    DrawnAsset my_hero = blank_asset(AssetKind::Sprite, 150, 70, SizeClass::Big);
    my_hero.frames[0].chars[0] = U'U';  // not the package's hero
    const std::string mine = DrawnDoc::from_asset(my_hero).to_json();
    write_file(to.folder(AssetKind::Sprite) / "Hero.json", mine);
    write_file(to.folder(AssetKind::Balloon) / "ball.JSON", "not even json");
    write_file(to.folder(AssetKind::Grass) / "LAWN.Json", "{}");
    auto report = package::import_from(dir / "p.zembrio", to);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->text(),
              "IMPORTED 1\n  alpha\n"
              "SKIPPED 3\n"
              "  hero: a sprite of that name already exists, refused\n"
              "  ball: a balloon of that name already exists, refused\n"
              "  lawn: a grass of that name already exists, refused\n"
              "ASSIGNMENTS 0\n"
              "CONFLICTS 0\n");
    EXPECT_EQ(read_file(to.folder(AssetKind::Sprite) / "Hero.json"), mine);
    EXPECT_EQ(testing::entries(to.folder(AssetKind::Sprite)),
              (std::vector<std::string>{"Hero.json", "alpha.json"}));
    EXPECT_EQ(testing::entries(to.folder(AssetKind::Balloon)), std::vector<std::string>{"ball.JSON"});
    // The listing of the store itself stays exact.
    EXPECT_EQ(drawn::list_names(to.folder(AssetKind::Grass)), std::vector<std::string>{});
}

// Every write of an import and of its look is worked out before the first: a refusal
// leaves the drawn folders and config.toml as they were and says why; once the file is
// mended, the same import brings everything in.
TEST(PackageFiles, ARefusedImportWritesNothing) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());
    const ShareFolders to = folders_in(dir / "b");
    const std::string shown = store::path_text(to.config_file);
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"message = { text = \"hi\", position = \"above_grass\" }\n",
         "could not write the [look] table into " + shown +
             ": the [message] table is written inline (message = { ... }), a form the editor cannot edit"},
        // A table the editor cannot add the slots to is refused, never written anew.
        {"# mine\n['assignments']\nsmall_1 = \"mine\"\n",
         "could not write the [assignments] table into " + shown +
             ": the [assignments] table's name is written as 'assignments', a form the editor cannot edit"},
        {"# mine\nfps_cap = = 3\n", "failed to parse " + shown + ": TOML parse error at line 2, column "},
        // The assignments' own fallback needs a file that reads.
        {"[assignments]\nbig_1 = 3\n", "failed to parse " + shown + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(to.config_file, c.text);
        const std::string error = error_of(package::import_from(dir / "p.zembrio", to));
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        for (const fs::path& folder : to.kind_folders) EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_EQ(read_file(to.config_file), c.text);
        EXPECT_FALSE(fs::exists(dir / "b" / "config.toml.bak"));
    }
    // A file that does not read gives the loader's own message.
    EXPECT_EQ(error_of(package::import_from(dir / "p.zembrio", to)),
              config_edit::load_file(to.config_file).error().text());

    write_file(to.config_file, "[message]\ntext = \"hi\"\nposition = \"above_grass\"\n");
    auto plan = package::plan_import(dir / "p.zembrio", to);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    auto done = package::carry_out(*plan, to, package::LookStep::Apply);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(done->report.imported, (std::vector<std::string>{"alpha", "hero", "ball", "lawn"}));
    EXPECT_EQ(done->look, true);
    const auto config = config_edit::load_file(to.config_file);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->assignments, live_config().assignments);
    EXPECT_EQ(config->sky.time_of_day, 0.75f);
}

// The merge adds only the slots it takes, in the form the file writes its assignments;
// every other byte stays: comments, trailing comments, unknown keys, blank lines, line endings.
TEST(PackageFiles, TheMergeAddsOnlyTheSlotsItTakes) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"# mine\n[assignments]\n# the big one is mine\nbig_2 = \"future-duck\"  # not drawn yet\n"
         "custom = \"kept\"\n\n[sky]\nenabled = false\n",
         "# mine\n[assignments]\n# the big one is mine\nbig_2 = \"future-duck\"  # not drawn yet\n"
         "custom = \"kept\"\nbig_1 = \"hero\"\nballoon_1 = \"ball\"\n\n[sky]\nenabled = false\n"},
        {"[assignments]\r\n# none yet\r\n\r\n[sky]\r\n",
         "[assignments]\r\n# none yet\r\nbig_1 = \"hero\"\r\nballoon_1 = \"ball\"\r\n\r\n[sky]\r\n"},
        {"assignments = { small_1 = \"mine\", custom = \"kept\" } # inline\n[sky]\n",
         "assignments = { small_1 = \"mine\", custom = \"kept\", big_1 = \"hero\", balloon_1 = \"ball\" } "
         "# inline\n[sky]\n"},
        {"assignments = {}\n", "assignments = { big_1 = \"hero\", balloon_1 = \"ball\" }\n"},
        {"assignments.small_1 = \"mine\" # dotted\nfps_cap = 30\n",
         "assignments.small_1 = \"mine\" # dotted\nassignments.big_1 = \"hero\"\n"
         "assignments.balloon_1 = \"ball\"\nfps_cap = 30\n"},
        {"# no table yet\n", "# no table yet\n\n[assignments]\nbig_1 = \"hero\"\nballoon_1 = \"ball\"\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const ShareFolders to = folders_in(dir / std::to_string(n++));
        write_file(to.config_file, c.before);
        auto report = package::import_from(dir / "p.zembrio", to);
        ASSERT_TRUE(report.has_value()) << report.error().message();
        EXPECT_EQ(report->assignments, 2u);
        EXPECT_EQ(read_file(to.config_file), c.after);
    }
}

#ifndef _WIN32
// The slots and the look reach config.toml in one write: no instant shows the one without
// the other. Counted as the renames onto the file that the system reports.
TEST(PackageFiles, TheSlotsAndTheLookLandInOneWrite) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());
    const ShareFolders to = folders_in(dir / "b");
    write_file(to.config_file, "# mine\n");
    auto plan = package::plan_import(dir / "p.zembrio", to);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dir / "b").c_str(), IN_MOVED_TO), 0);
    auto done = package::carry_out(*plan, to, package::LookStep::Apply);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    ASSERT_TRUE(done->config.has_value()) << done->config.error().message();
    EXPECT_EQ(done->look, true);
    int renames = 0;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string_view(event->name) == "config.toml") ++renames;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_EQ(renames, 1);
    const auto config = config_edit::load_file(to.config_file);
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->assignments, live_config().assignments);
    EXPECT_EQ(config->sky.time_of_day, 0.75f);
    EXPECT_EQ(read_file(dir / "b" / "config.toml.bak"), "# mine\n");
}
#endif

// The import holds config.toml's lock only to work out its edits and to make them: what
// other processes write in between (a slot assigned, a document saved under a name the
// package brings) stays, and the edits are made on the file as it is then.
TEST(PackageFiles, WritesBetweenThePlanAndItsEditsStay) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());
    const ShareFolders to = folders_in(dir / "b");
    write_file(to.config_file, "# mine\n");
    auto plan = package::plan_import(dir / "p.zembrio", to);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();

    AssignmentsConfig theirs;
    theirs.balloon_1 = "red";
    theirs.big_2 = "other";
    ASSERT_TRUE(config_edit::write_assignments(to.config_file, theirs).has_value());
    save(to, blank_asset(AssetKind::Sprite, 75, 35, SizeClass::Small), "hero");
    const std::string before = read_file(to.config_file);
    const std::string their_hero = read_file(to.folder(AssetKind::Sprite) / "hero.json");

    auto done = package::carry_out(*plan, to, package::LookStep::Apply);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(done->report.text(),
              "IMPORTED 3\n  alpha\n  ball\n  lawn\n"
              "SKIPPED 1\n  hero: a sprite of that name already exists, refused\n"
              "ASSIGNMENTS 1\n"
              "CONFLICTS 1\n  balloon_1: keeps \"red\" (the package wanted \"ball\")\n");
    EXPECT_EQ(done->look, true);
    EXPECT_EQ(read_file(to.folder(AssetKind::Sprite) / "hero.json"), their_hero);
    const auto config = config_edit::load_file(to.config_file);
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->assignments.big_1, std::optional<std::string>("hero"));
    EXPECT_EQ(config->assignments.big_2, std::optional<std::string>("other"));
    EXPECT_EQ(config->assignments.balloon_1, std::optional<std::string>("red"));
    EXPECT_EQ(config->sky.time_of_day, 0.75f);
    EXPECT_TRUE(read_file(to.config_file).starts_with("# mine\n")) << read_file(to.config_file);
    EXPECT_EQ(read_file(dir / "b" / "config.toml.bak"), before);
}

// Two imports at once of packages that carry the same names: every name is saved by one of
// them, and the other reports it taken; no document is written over another.
TEST(PackageFiles, TwoImportsAtOnceNeverWriteOneNameTwice) {
    TempDir dir;
    constexpr int n = 300;
    for (const char ink : {'a', 'b'}) {
        Manifest m;
        m.name = std::string(1, ink);
        std::vector<PackageDocument> docs;
        Sprite tile = Sprite::blank(3, 2);
        tile.chars[0] = static_cast<char32_t>(ink);
        const std::string doc =
            DrawnDoc::from_asset(DrawnAsset{{tile}, std::nullopt, std::nullopt, AssetKind::Grass}).to_json();
        for (int i = 0; i < n; ++i) {
            m.add_asset(AssetKind::Grass, "tile-" + std::to_string(i));
            docs.push_back({"tile-" + std::to_string(i), doc, AssetKind::Grass});
        }
        write_file(dir / (std::string(1, ink) + ".zembrio"), package::build(m, docs).value());
    }
    const ShareFolders to = folders_in(dir / "b");
    std::expected<ImportReport, PackageError> reports[2];
    // A gate, not a latch: this standard library's atomic waits can miss a wake-up under wine.
    std::promise<void> go;
    const std::shared_future<void> gate = go.get_future().share();
    std::thread a([&] {
        gate.wait();
        reports[0] = package::import_from(dir / "a.zembrio", to);
    });
    std::thread b([&] {
        gate.wait();
        reports[1] = package::import_from(dir / "b.zembrio", to);
    });
    go.set_value();
    a.join();
    b.join();
    ASSERT_TRUE(reports[0].has_value()) << reports[0].error().message();
    ASSERT_TRUE(reports[1].has_value()) << reports[1].error().message();
    EXPECT_EQ(reports[0]->imported.size() + reports[1]->imported.size(), std::size_t{n});
    for (int k = 0; k < 2; ++k) {
        const char ink = k == 0 ? 'a' : 'b';
        EXPECT_EQ(reports[k]->skipped.size(), n - reports[k]->imported.size());
        for (const std::string& name : reports[k]->imported) {
            auto saved = drawn::load(to.folder(AssetKind::Grass), AssetKind::Grass, name);
            ASSERT_TRUE(saved.has_value()) << name;
            EXPECT_EQ(saved->frames[0].chars[0], static_cast<char32_t>(ink)) << name;
        }
    }
    EXPECT_EQ(drawn::list_names(to.folder(AssetKind::Grass)).size(), std::size_t{n});
}

// A file changed meanwhile into a form that the planned edits cannot be made in: the merge
// refuses with the reader's reason and leaves config.toml as it is; the look refuses with
// the form it cannot edit, after the merge. The documents saved stay, as after any failed write.
TEST(PackageFiles, AFileChangedMeanwhileIsRefusedWithTheReason) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());

    const ShareFolders broken = folders_in(dir / "b");
    auto plan = package::plan_import(dir / "p.zembrio", broken);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    const std::string unreadable = "[assignments]\nbig_1 = 3\n";
    write_file(broken.config_file, unreadable);
    auto done = package::carry_out(*plan, broken, package::LookStep::Apply);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    ASSERT_FALSE(done->config.has_value());
    EXPECT_EQ(done->config.error().message(), config_edit::load_file(broken.config_file).error().text());
    // The report says what was saved, and that no slot was taken.
    EXPECT_EQ(done->report.text(),
              "IMPORTED 4\n  alpha\n  hero\n  ball\n  lawn\nSKIPPED 0\nASSIGNMENTS 0\nCONFLICTS 0\n");
    EXPECT_EQ(read_file(broken.config_file), unreadable);
    EXPECT_FALSE(fs::exists(dir / "b" / "config.toml.bak"));
    EXPECT_EQ(drawn::list_names(broken.folder(AssetKind::Sprite)),
              (std::vector<std::string>{"alpha", "hero"}));

    const ShareFolders inline_look = folders_in(dir / "c");
    plan = package::plan_import(dir / "p.zembrio", inline_look);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    write_file(inline_look.config_file, "message = { text = \"hi\" }\n");
    done = package::carry_out(*plan, inline_look, package::LookStep::Apply);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_EQ(done->report.assignments, 2u);
    ASSERT_FALSE(done->look.has_value());
    EXPECT_EQ(done->look.error().text(), "could not write the [look] table into " +
                                             store::path_text(inline_look.config_file) +
                                             ": the [message] table is written inline (message = { ... }), "
                                             "a form the editor cannot edit");
    const auto config = config_edit::load_file(inline_look.config_file);
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->assignments.big_1, std::optional<std::string>("hero"));
    EXPECT_EQ(config->message.text, "hi");
}

// The forms of config.toml that the editor follows all take the whole import and its look.
TEST(PackageFiles, AnImportOntoEveryFormTheEditorFollowsBringsEverythingIn) {
    TempDir dir;
    const ShareFolders from = art_folders(dir / "a");
    ASSERT_TRUE(package::export_to(dir / "p.zembrio", live_config(), "p", from).has_value());
    const char* const texts[] = {
        nullptr,  // no file at all
        "",
        "# mine\r\n[sky]\r\nenabled = false # dark\r\n\r\n[message]\r\ntext = \"hi\"\r\n",
        "\xEF\xBB\xBF[weather]\nmode = \"snow\"\n",
        "[\"message\"]\n\"text\" = \"\"\"two\nlines\"\"\"\n[message.extra]\nx = 1\n",
        "assignments = { small_1 = \"mine\" }\n[grass]\ntile = \"old\"\n",
        "assignments.small_1 = \"mine\"\n",
        "[assignments]\nsmall_1 = \"mine\" # kept\n[[personality]]\nslot = \"big_1\"\n",
    };
    int n = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text ? text : "(missing)");
        const ShareFolders to = folders_in(dir / std::to_string(n++));
        if (text) write_file(to.config_file, text);
        auto plan = package::plan_import(dir / "p.zembrio", to);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        auto done = package::carry_out(*plan, to, package::LookStep::Apply);
        ASSERT_TRUE(done.has_value()) << done.error().message();
        EXPECT_EQ(done->report.imported.size(), 4u);
        EXPECT_EQ(done->report.assignments, 2u);
        EXPECT_EQ(done->look, true);
        const auto config = config_edit::load_file(to.config_file);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        EXPECT_EQ(config->assignments.big_1, std::optional<std::string>("hero"));
        EXPECT_EQ(config->assignments.balloon_1, std::optional<std::string>("ball"));
        EXPECT_EQ(config->sky.time_of_day, 0.75f);
        EXPECT_EQ(config->message.text, "");
        EXPECT_EQ(config->weather.mode, WeatherMode::Off);
    }
}

TEST(PackageFiles, ManifestFileOfConfigExport) {
    TempDir dir;
    const Manifest m = Manifest::capture(live_config(), "zembrio config");
    ASSERT_TRUE(manifest::write_file(dir / "sub" / "look.json", m).has_value());
    EXPECT_EQ(Manifest::from_json(read_file(dir / "sub" / "look.json")).value_or(Manifest{}), m);
    Manifest bad = m;
    bad.name = " ";
    EXPECT_EQ(manifest::write_file(dir / "bad.json", bad).error().message(), "illegal manifest name \" \"");
    EXPECT_FALSE(fs::exists(dir / "bad.json"));
}

constexpr std::string_view kCrlfConfig =
    "# zembrio settings\r\n"
    "max_cols = 5000 # wide\r\n"
    "unknown_key = \"kept\"\r\n"
    "\r\n"
    "[hotkey]\r\n"
    "# my chord\r\n"
    "windows = \"Ctrl+Alt+Z\"\r\n"
    "\r\n"
    "[browsers]\r\n"
    "names = [\"firefox\"] # only this one\r\n"
    "\r\n"
    "[weather]\r\n"
    "# rainy days\r\n"
    "mode = \"snow\" # cold\r\n"
    "\r\n"
    "[[personality]]\r\n"
    "slot = \"big_1\"\r\n"
    "hop = 2.0\r\n"
    "\r\n"
    "[audio]\r\n"
    "muted = true # shh\r\n";

TEST(PresetFiles, SaveListAndUseOnACommentedCrlfConfig) {
    TempDir dir;
    const fs::path presets = dir / "config" / "presets";
    EXPECT_TRUE(preset::list(presets).empty());

    Config live = Config::defaults();
    live.weather = {WeatherMode::Rain, 2.0f, 9};
    live.message.text = "HI";
    live.assignments.small_1 = "duck";
    live.hotkey.windows = "Ctrl+Q";  // never travels
    auto saved = preset::save(presets, "  sunset  ", live);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    EXPECT_EQ(*saved, presets / "sunset.zembriopreset");
    EXPECT_EQ(preset::save(presets, "a/b", live).error().message(), "illegal preset name \"a/b\"");
    EXPECT_EQ(preset::save(presets, "NUL", live).error().message(), "illegal preset name \"NUL\"");
    for (const char* other :
         {"b.zembriopreset", "a.zembriopreset", "c.ZEMBRIOPRESET", ".zembriopreset", "d.zembriopreset.bak"})
        write_file(presets / other, "x");
    EXPECT_EQ(preset::list(presets), (std::vector<std::string>{"a", "b", "sunset"}));

    const fs::path config = dir / "config" / "config.toml";
    write_file(config, std::string(kCrlfConfig));
    auto loaded = preset::load(presets / "sunset.zembriopreset");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    ASSERT_TRUE(preset::apply(config, *loaded).has_value());
    EXPECT_EQ(read_file(config),
              "# zembrio settings\r\n"
              "max_cols = 5000 # wide\r\n"
              "unknown_key = \"kept\"\r\n"
              "\r\n"
              "[hotkey]\r\n"
              "# my chord\r\n"
              "windows = \"Ctrl+Alt+Z\"\r\n"
              "\r\n"
              "[browsers]\r\n"
              "names = [\"firefox\"] # only this one\r\n"
              "\r\n"
              "[weather]\r\n"
              "# rainy days\r\n"
              "mode = \"rain\" # cold\r\n"
              "intensity = 2.0\r\n"
              "seed = 9\r\n"
              "\r\n"
              "[audio]\r\n"
              "muted = true # shh\r\n"
              "\r\n"
              "[sky]\r\n"
              "enabled = true\r\n"
              "time_of_day = 0.3499999940395355\r\n"
              "\r\n"
              "[message]\r\n"
              "text = \"HI\"\r\n"
              "position = \"above_grass\"\r\n"
              "fade_seconds = 8.0\r\n"
              "\r\n"
              "[assignments]\r\n"
              "small_1 = \"duck\"\r\n");
    EXPECT_EQ(read_file(dir / "config" / "config.toml.bak"), kCrlfConfig);

    auto missing = preset::load(presets / "nothing.zembriopreset");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message().starts_with("io error at "));
    EXPECT_EQ(preset::load(presets / "a.zembriopreset").error().message(), "the zip archive is truncated");
    { std::ofstream big(presets / "big.zembriopreset", std::ios::binary); }
    fs::resize_file(presets / "big.zembriopreset", 268435457);
    EXPECT_EQ(preset::load(presets / "big.zembriopreset").error().message(),
              "io error at " + store::path_text(presets / "big.zembriopreset") +
                  ": the file is 268435457 bytes (the limit is 268435456)");

    // Saving again replaces the file without a backup and leaves no temporary behind.
    ASSERT_TRUE(preset::save(presets, "sunset", Config::defaults()).has_value());
    EXPECT_EQ(
        testing::names_in(presets),
        (std::vector<std::string>{".zembriopreset", "a.zembriopreset", "b.zembriopreset", "big.zembriopreset",
                                  "c.ZEMBRIOPRESET", "d.zembriopreset.bak", "sunset.zembriopreset"}));
}

TEST(PresetFiles, UseWithoutAConfigWritesTheDefaultsWithTheLook) {
    TempDir dir;
    Config live = Config::defaults();
    live.sky.enabled = false;
    live.personality = {{"small_4", 1.0f, 1.0f, 2, 0.5f, {}}};
    auto saved = preset::save(dir / "presets", "night", live);
    ASSERT_TRUE(saved.has_value());
    auto loaded = preset::load(*saved);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(preset::apply(dir / "config.toml", *loaded).has_value());
    auto written = config_edit::load_file(dir / "config.toml");
    ASSERT_TRUE(written.has_value());
    Config expected = Config::defaults();
    expected.sky.enabled = false;
    expected.personality = live.personality;
    EXPECT_EQ(*written, expected);
}

// A file saved as "UTF-8 with BOM" whose first line is a header: the preset is applied
// after the mark, which stays in front.
TEST(PresetFiles, UseKeepsAByteOrderMarkBeforeAHeader) {
    TempDir dir;
    Config live = Config::defaults();
    live.sky.enabled = true;
    live.message.text = "HI";
    live.assignments.small_1 = "duck";
    live.personality = {{"big_1", 1.5f, 1.0f, 0, 0.5f, {}}};
    auto saved = preset::save(dir / "presets", "bom", live);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    auto loaded = preset::load(*saved);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const fs::path config = dir / "config.toml";
    const std::string bom = "\xEF\xBB\xBF";
    write_file(config, bom + "[sky]\nenabled = false # mine\n");
    const auto applied = preset::apply(config, *loaded);
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
    const std::string text = read_file(config);
    EXPECT_TRUE(text.starts_with(bom + "[sky]\nenabled = true # mine\n")) << text;
    EXPECT_EQ(text.find(bom, 1), std::string::npos) << text;
    EXPECT_EQ(read_file(dir / "config.toml.bak"), bom + "[sky]\nenabled = false # mine\n");
#ifndef _WIN32
    // tomllib takes no mark itself: the file is read as the "UTF-8 with BOM" it is.
    const auto r = testing::run_child(
        "/usr/bin/python3",
        {"-c",
         "import sys, tomllib\n"
         "d = tomllib.loads(open(sys.argv[1], 'rb').read().decode('utf-8-sig'))\n"
         "print(d['sky']['enabled'], d['message']['text'], d['assignments'], d['personality'][0]['slot'])\n",
         config.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "True HI {'small_1': 'duck'} big_1\n");
#else
    const auto back = config_edit::load_file(config);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_TRUE(back->sky.enabled);
    EXPECT_EQ(back->assignments.small_1, "duck");
#endif
}

}  // namespace
}  // namespace zembrio
