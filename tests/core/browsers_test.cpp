#include "core/browsers.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/config.hpp"

namespace zembrio {
namespace {

using Names = std::vector<std::string>;

TEST(Browsers, BuiltinListInOrder) {
    const Names want = {"chrome",
                        "chromium",
                        "msedge",
                        "microsoft-edge",
                        "microsoft-edge-stable",
                        "firefox",
                        "waterfox",
                        "librewolf",
                        "seamonkey",
                        "brave",
                        "brave-browser",
                        "vivaldi",
                        "vivaldi-bin",
                        "opera",
                        "operagx",
                        "yandex",
                        "browser",
                        "thunderbird",
                        "tor",
                        "torbrowser",
                        "epiphany",
                        "konqueror",
                        "comodo",
                        "comodo.dragon",
                        "torch",
                        "thorium",
                        "iron",
                        "avast",
                        "avgbrowser",
                        "aswbrowser",
                        "avg"};
    EXPECT_EQ(BrowsersConfig{}.effective_names(), want);
    EXPECT_EQ(std::set<std::string>(want.begin(), want.end()).size(), 31u);
}

TEST(Browsers, NormalizeName) {
    struct Case {
        std::string_view in;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"Chrome.EXE", "chrome"},
        {" firefox ", "firefox"},
        {"\t\xE2\x80\x83opera\xC2\xA0\n", "opera"},  // em space and no-break space trimmed
        {"a.exe.exe", "a"},
        {".exe", std::nullopt},
        {".EXE.exe", std::nullopt},
        {"chrome .exe", "chrome "},  // no second trim
        {"chrome.exe ", "chrome"},
        {"\xC3\x89"
         "Dge",
         "\xC3\x89"
         "dge"},  // a non-ASCII capital stays
        {"my.exe.app", "my.exe.app"},
        {"  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_browser_name(c.in), c.want) << c.in;
}

TEST(Browsers, EffectiveNamesOfAConfiguredList) {
    struct Case {
        Names names, want;
    };
    const Case cases[] = {
        {{"Chrome.EXE", " firefox "}, {"chrome", "firefox"}},
        {{"  ", ""}, {}},  // blank entries give an empty list, not the built-in one
        {{".exe"}, {}},
        {{"opera", "opera"}, {"opera", "opera"}},
        {{"", "Brave.exe", " "}, {"brave"}},
    };
    for (const Case& c : cases) {
        BrowsersConfig b;
        b.names = c.names;
        EXPECT_EQ(b.effective_names(), c.want);
        EXPECT_EQ(b.names, c.names);  // the setting itself is untouched
    }
}

}  // namespace
}  // namespace zembrio
