// A seeded fuzz run of the readers of shared files: mutations of real packages, presets
// and manifests, and every truncation of a small package. Bounded and deterministic;
// meant above all for the sanitizer build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "core/package.hpp"
#include "core/preset.hpp"
#include "fuzz/share_check.hpp"
#include "tests/core/trace_capture.hpp"

namespace zembrio {
namespace {

std::string small_package() {
    Config c = Config::defaults();
    c.assignments.balloon_1 = "ball";
    c.backdrop = {{"hills.png", 4, 4}};
    Manifest m = package::shared_manifest(package::look_config(c), "fuzz");
    m.add_asset(AssetKind::Grass, "lawn");
    m.add_asset(AssetKind::Balloon, "ball");
    const auto doc = [](AssetKind kind, std::uint64_t cols, std::uint64_t rows) {
        return DrawnDoc::from_asset(DrawnAsset{{Sprite::blank(cols, rows)}, std::nullopt, std::nullopt, kind})
            .to_json();
    };
    return package::build(m, {{"lawn", doc(AssetKind::Grass, 2, 1), AssetKind::Grass},
                              {"ball", doc(AssetKind::Balloon, 7, 5), AssetKind::Balloon}})
        .value_or("");
}

// One random change: a flipped bit, a replaced or inserted or deleted run, or a 32-bit
// field overwritten with a boundary value.
void mutate(std::string& s, std::mt19937& rng) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    switch (pick(5)) {
        case 0:
            if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
            break;
        case 2:
            s.insert(pick(s.size() + 1), std::string(1 + pick(8), static_cast<char>(pick(256))));
            break;
        case 3:
            if (!s.empty()) {
                const std::size_t at = pick(s.size());
                s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
            }
            break;
        default:
            if (s.size() >= 4) {
                static constexpr std::uint32_t values[] = {0, 1, 0x7fffffff, 0xffffffff, 0xfffe, 22, 46};
                const std::uint32_t v =
                    values[pick(std::size(values))] + static_cast<std::uint32_t>(pick(3)) - 1;
                const std::size_t at = pick(s.size() - 3);
                for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
            }
            break;
    }
}

TEST(ShareFuzz, ReadersSurviveMutationsAndTruncations) {
    const std::string package = small_package();
    ASSERT_FALSE(package.empty());
    const std::string preset = preset::build("fuzz", package::look_config(Config::defaults())).value_or("");
    const std::string manifest = package::open(package)->manifest.to_json().value_or("");
    const auto start = std::chrono::steady_clock::now();
    std::size_t runs = 0;

    for (std::size_t n = 0; n <= package.size(); ++n, ++runs)
        ASSERT_TRUE(share_check::archive_bytes(std::string_view(package).substr(0, n))) << n;
    for (std::size_t n = 0; n <= manifest.size(); ++n, ++runs)
        ASSERT_TRUE(share_check::manifest_text(std::string_view(manifest).substr(0, n))) << n;

    std::mt19937 rng(20261227);
    constexpr int kRounds = 20000;
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string* seed : {&package, &preset}) {
            std::string s = *seed;
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < changes; ++k) mutate(s, rng);
            ASSERT_TRUE(share_check::archive_bytes(s)) << "round " << round;
            ++runs;
        }
        std::string text = manifest;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < changes; ++k) mutate(text, rng);
        ASSERT_TRUE(share_check::manifest_text(text)) << text;
        ++runs;
        test::clear_trace();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "share fuzz: %zu inputs (package %zu bytes, preset %zu bytes, manifest %zu bytes) in %.0f ms\n", runs,
        package.size(), preset.size(), manifest.size(), ms);
}

}  // namespace
}  // namespace zembrio
