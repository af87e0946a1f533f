#include "src/platform/wide.hpp"

#include <gtest/gtest.h>

namespace zembrio::platform {
namespace {

TEST(Wide, RoundTripsValidAndLoneSurrogates) {
    const std::wstring cases[] = {L"",
                                  L"plain",
                                  L"\u00e9t\u00e9",
                                  L"duck \U0001F986",
                                  std::wstring(1, wchar_t(0xD800)),
                                  std::wstring(L"a") + wchar_t(0xDC01) + L"b"};
    for (const auto& w : cases) EXPECT_EQ(wtf8_to_wide(wide_to_wtf8(w)), w);
}

TEST(Wide, StrictConversionRefusesLoneSurrogates) {
    EXPECT_EQ(wide_to_utf8(L"\U0001F986"), std::optional<std::string>("\U0001F986"));
    EXPECT_EQ(wide_to_utf8(std::wstring(1, wchar_t(0xDBFF))), std::nullopt);
    EXPECT_EQ(wide_to_wtf8(std::wstring(1, wchar_t(0xD800))), "\xED\xA0\x80");
    EXPECT_EQ(utf8_to_wide("\u00e9"), L"\u00e9");
}

}  // namespace
}  // namespace zembrio::platform
