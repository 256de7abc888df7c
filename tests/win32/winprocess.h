#pragma once
// Starting and watching child processes in the Windows tests.

#include <windows.h>

#include <string>
#include <utility>

namespace winprocess {

// A started process; terminated (exit code 99) and closed when still running
// at destruction, so a failing test leaves nothing behind.
class Child {
public:
    Child() = default;
    explicit Child(PROCESS_INFORMATION info) : process_(info.hProcess), id_(info.dwProcessId) {
        ::CloseHandle(info.hThread);
    }
    Child(Child&& other) noexcept
        : process_(std::exchange(other.process_, nullptr)), id_(other.id_) {}
    Child& operator=(Child&& other) noexcept {
        std::swap(process_, other.process_);
        id_ = other.id_;
        return *this;
    }
    ~Child() {
        if (process_) {
            if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(process_, 99);
            ::CloseHandle(process_);
        }
    }

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    // True when the process ended within the time limit.
    bool waitEnded(DWORD milliseconds) const {
        return process_ && ::WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

inline std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// Starts `exe` with the command line tail `args`. With `output`, the child's
// standard output and error go to that (inheritable) handle.
inline Child start(const std::wstring& exe, const std::wstring& args, HANDLE output = nullptr) {
    std::wstring commandLine = quoted(exe) + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, output ? TRUE : FALSE,
                          0, nullptr, nullptr, &startup, &info))
        return Child();
    return Child(info);
}

// Folder of the running executable, with a trailing backslash.
inline std::wstring ownFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

inline std::wstring ownPath() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

} // namespace winprocess
