#include "tests/support/run_child.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "core/util/path_text.hpp"

#ifdef _WIN32
#include "src/platform/win32.hpp"

#include <map>

#include "src/platform/handle.hpp"
#include "src/platform/wide.hpp"
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace zembrio::testing {
namespace fs = std::filesystem;

#ifdef _WIN32

// Opened with full sharing: the C runtime's open does not share deletion, and wine refuses it
// while another process still holds a file it has just renamed into place, so the file would
// read empty although it is there. A holder that shares nothing is waited out for a moment.
std::string read_file(const fs::path& p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    platform::UniqueHandle file;
    for (;;) {
        HANDLE h =
            CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        file.reset(h);
        if (file || error != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= deadline) break;
        Sleep(10);
    }
    std::string text;
    if (!file) return text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    return text;
}

#else

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#endif

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(path_text(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = fs::temp_directory_path();
    for (;;) {
        auto candidate = base / ("zembrio-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

#ifdef _WIN32

namespace {

std::wstring quote_arg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// Environment blocks are sorted case-insensitively by name.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

std::wstring environment_block(const std::vector<EnvChange>& changes) {
    std::map<std::wstring, std::wstring, NoCase> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            const auto eq = entry.find(L'=', 1);  // names like "=C:" start with '='
            if (eq == std::wstring::npos) continue;
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[platform::utf8_to_wide(name)] = platform::wtf8_to_wide(*value);
        else
            vars.erase(platform::utf8_to_wide(name));
    }
    std::wstring out;
    for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

platform::UniqueHandle inheritable_file(const fs::path& p) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return platform::UniqueHandle(CreateFileW(p.wstring().c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

ChildResult run_child(const fs::path& exe, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& env, const fs::path& cwd) {
    TempDir dir;
    const auto out_path = dir.path() / "out.txt";
    const auto err_path = dir.path() / "err.txt";
    ChildResult result;
    {
        auto out = inheritable_file(out_path);
        auto err = inheritable_file(err_path);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        platform::UniqueHandle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                              OPEN_EXISTING, 0, nullptr));
        std::wstring cmd = quote_arg(exe.wstring());
        for (const auto& a : args) cmd += L" " + quote_arg(platform::wtf8_to_wide(a));
        std::wstring block = environment_block(env);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in.get();
        si.hStdOutput = out.get();
        si.hStdError = err.get();
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, block.data(), cwd.empty() ? nullptr : cwd.c_str(),
                            &si, &pi)) {
            result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
            return result;
        }
        platform::UniqueHandle process(pi.hProcess);
        platform::UniqueHandle thread(pi.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        result.exit_code = static_cast<int>(code);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

fs::path test_binary_dir() {
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return fs::path(std::wstring(buf, n)).parent_path();
}

#else

ChildResult run_child(const fs::path& exe, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& env, const fs::path& cwd) {
    TempDir dir;
    const auto out_path = dir.path() / "out.txt";
    const auto err_path = dir.path() / "err.txt";
    ChildResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!freopen(out_path.c_str(), "wb", stdout) || !freopen(err_path.c_str(), "wb", stderr)) _exit(126);
        std::vector<char*> argv;
        std::string exe_s = exe.string();
        argv.push_back(exe_s.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe_s.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

fs::path test_binary_dir() { return fs::canonical("/proc/self/exe").parent_path(); }

#endif

}  // namespace zembrio::testing
