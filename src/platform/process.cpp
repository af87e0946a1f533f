#include "src/platform/process.hpp"

#include <memory>
#include <thread>

#include "core/util/format.hpp"
#include "src/daemon/child_command.hpp"
#include "src/platform/system_error.hpp"
#include "src/platform/wide.hpp"

namespace zembrio::spawn {
namespace {

platform::UniqueHandle open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return platform::UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A process-thread attribute list that lets the child inherit exactly the given handles.
class HandleList {
  public:
    explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = GetLastError();
            return;
        }
        initialised_ = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            error_ = GetLastError();
    }
    ~HandleList() {
        if (initialised_) DeleteProcThreadAttributeList(get());
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    }
    DWORD error() const { return error_; }

  private:
    std::vector<HANDLE> handles_;
    std::unique_ptr<unsigned char[]> storage_;
    bool initialised_ = false;
    DWORD error_ = 0;
};

}  // namespace

std::expected<std::filesystem::path, std::string> current_exe() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::unexpected(platform::last_error_text());
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768)
            return std::unexpected(platform::system_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

std::string current_exe_error(const std::string& system_text) {
    return format("io error at {}: {}", "<current_exe>", system_text);
}

std::expected<ChildProcess, std::string> start_detached(const std::filesystem::path& exe,
                                                        const std::vector<std::string>& args) {
    std::vector<std::wstring> wide_args;
    for (const auto& a : args) wide_args.push_back(platform::wtf8_to_wide(a));
    const std::wstring application = exe.wstring();
    std::wstring command = command_line(application, wide_args);

    auto null_in = open_null_device(GENERIC_READ);
    auto null_out = open_null_device(GENERIC_WRITE);
    if (!null_in || !null_out) return std::unexpected(platform::last_error_text());
    // Only the two null-device handles cross into the child: a child that inherited the
    // caller's other inheritable handles (a verb's redirected output, say) would hold them
    // for as long as it runs.
    HandleList inherit({null_in.get(), null_out.get()});
    if (inherit.error() != 0) return std::unexpected(platform::system_error_text(inherit.error()));

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = null_out.get();
    si.StartupInfo.hStdError = null_out.get();
    si.lpAttributeList = inherit.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &si.StartupInfo, &pi))
        return std::unexpected(platform::last_error_text());
    ChildProcess child;
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    child.pid = pi.dwProcessId;
    return child;
}

void reap_child(ChildProcess child) {
    auto owned = std::make_unique<ChildProcess>(std::move(child));
    try {
        std::thread reaper([c = std::move(owned)] {
            set_current_thread_name(L"zembrio-reap");
            WaitForSingleObject(c->process.get(), INFINITE);
            DWORD status = 0;
            GetExitCodeProcess(c->process.get(), &status);
            // The handles close when the thread's copy of the child goes.
        });
        reaper.detach();
    } catch (...) {
        // No thread: whichever side still owns the child closes its handles now.
    }
}

void set_current_thread_name(const wchar_t* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(proc));
    }();
    if (set_description) set_description(GetCurrentThread(), name);
}

}  // namespace zembrio::spawn
