// The Run value of login autostart, under a value name unique to each test.
#include "src/platform/autostart.hpp"

#include "src/platform/win32.hpp"

#include <gtest/gtest.h>

#include "src/platform/handle.hpp"
#include "tests/win/daemon_test_support.hpp"

namespace zembrio::autostart {
namespace {

const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Stored {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::wstring text;
};

Stored read_back(const std::wstring& name) {
    Stored s;
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    s.status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(),
                            RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &s.type, buf, &size);
    if (s.status == ERROR_SUCCESS) s.text.assign(buf, size / sizeof(wchar_t) - 1);
    return s;
}

void store(const std::wstring& name, DWORD type, const std::wstring& text) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), type, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::wstring expected_command() { return L"\"" + spawn::current_exe()->wstring() + L"\" --daemon"; }

struct Captured {
    std::vector<std::string> out, err;
    daemon::Console console() {
        return {[this](std::string_view l) { out.emplace_back(l); },
                [this](std::string_view l) { err.emplace_back(l); }};
    }
};

class Autostart : public ::testing::Test {
  protected:
    void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, where.name.c_str()); }
    RunValue where{kRunKey, L"ZEmbrioTest-" + platform::utf8_to_wide(testing::unique_suffix())};
};

TEST_F(Autostart, InstallWritesTheQuotedPathAndDaemonFlag) {
    Captured c;
    EXPECT_EQ(install(c.console(), where), 0);
    EXPECT_EQ(c.out, (std::vector<std::string>{
                         "zembrio: installed autostart for `zembrio --daemon`",
                         "zembrio: autostart registered; run `zembrio start` once for the global hotkey"}));
    EXPECT_TRUE(c.err.empty());
    const auto stored = read_back(where.name);
    ASSERT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.text, expected_command());
}

TEST_F(Autostart, AnEqualTextIsLeftAloneAndADifferentOneReplaced) {
    // Stored as another type: equal text counts as installed, so the type stays.
    store(where.name, REG_EXPAND_SZ, expected_command());
    Captured c;
    EXPECT_EQ(install(c.console(), where), 0);
    EXPECT_EQ(c.out.size(), 2u);
    EXPECT_EQ(read_back(where.name).type, static_cast<DWORD>(REG_EXPAND_SZ));

    store(where.name, REG_SZ, L"\"C:\\old place\\zembrio.exe\" --daemon");
    EXPECT_TRUE(register_value(where).has_value());
    const auto stored = read_back(where.name);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.text, expected_command());
}

TEST_F(Autostart, UninstallRemovesTheValueAndAsksTheDaemonToStop) {
    ASSERT_TRUE(register_value(where).has_value());
    const std::wstring event_name =
        L"Local\\ZEmbrioTestStop-" + platform::utf8_to_wide(testing::unique_suffix());
    platform::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    daemon::ObjectNames names;
    names.stop_event = event_name;

    Captured c;
    EXPECT_EQ(uninstall(c.console(), names, where), 0);
    EXPECT_EQ(c.out, (std::vector<std::string>{"zembrio: autostart removed (balloons kept)"}));
    EXPECT_EQ(read_back(where.name).status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);

    // Without the value, and without the key, it is just as done, and still stops the daemon.
    ResetEvent(event.get());
    EXPECT_EQ(uninstall(c.console(), names, where), 0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    RunValue nowhere{L"Software\\ZEmbrioTest\\" + where.name + L"\\Missing", L"ZEmbrio"};
    EXPECT_TRUE(remove_value(nowhere).has_value());
}

TEST(AutostartText, CommandLineKeepsSpacesInsideTheQuotes) {
    EXPECT_EQ(command_line_for("C:\\Program Files\\zembrio\\zembrio.exe"),
              "\"C:\\Program Files\\zembrio\\zembrio.exe\" --daemon");
}

}  // namespace
}  // namespace zembrio::autostart
