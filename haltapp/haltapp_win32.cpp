// haltapp on Windows: ends the last running process whose module base name
// contains the pattern (default "faxdesk.exe").
//
// The process status functions are loaded at run time from PSAPI.dll; a missing
// library or function counts as a failed call. A process whose name cannot be
// read (another user's, a protected one, one of another bitness) is compared
// under the name "unknown". The whole process list is read, however long it is.

#include "matching.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::wstring_view kDefaultPattern = L"faxdesk.exe";
constexpr std::wstring_view kUnknownName = L"unknown";
constexpr DWORD kNameBufferChars = 1025;

using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using GetModuleBaseNameWFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

template <class Fn> Fn loadFunction(HMODULE library, const char* name) {
    if (!library)
        return nullptr;
    // Through a plain function pointer, the one cast every compiler accepts.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

struct ProcessStatus {
    HMODULE library = ::LoadLibraryW(L"PSAPI.dll");
    EnumProcessesFn enumProcesses = loadFunction<EnumProcessesFn>(library, "EnumProcesses");
    EnumProcessModulesFn enumProcessModules =
        loadFunction<EnumProcessModulesFn>(library, "EnumProcessModules");
    GetModuleBaseNameWFn getModuleBaseName =
        loadFunction<GetModuleBaseNameWFn>(library, "GetModuleBaseNameW");

    ~ProcessStatus() {
        if (library)
            ::FreeLibrary(library);
    }

    // All process identifiers; empty when the enumeration fails. The buffer
    // grows until the list fits, so a busy machine hides no process.
    std::vector<DWORD> listProcesses() const {
        if (!enumProcesses)
            return {};
        std::vector<DWORD> ids(1024);
        for (;;) {
            DWORD bytes = 0;
            const auto capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
            if (!enumProcesses(ids.data(), capacity, &bytes))
                return {};
            if (bytes < capacity || ids.size() >= (1u << 22)) {
                ids.resize(bytes / sizeof(DWORD));
                return ids;
            }
            ids.resize(ids.size() * 2);
        }
    }

    // Base name of the process's first module (its executable), or "unknown".
    std::wstring moduleName(DWORD id) const {
        std::wstring name(kUnknownName);
        HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        if (!process)
            return name;
        HMODULE module = nullptr;
        DWORD needed = 0;
        if (enumProcessModules && getModuleBaseName &&
            enumProcessModules(process, &module, sizeof(module), &needed)) {
            wchar_t buffer[kNameBufferChars];
            const DWORD length = getModuleBaseName(process, module, buffer, kNameBufferChars);
            if (length > 0)
                name.assign(buffer, length);
        }
        ::CloseHandle(process);
        return name;
    }
};

DWORD findProcessByName(std::wstring_view pattern) {
    const std::wstring lowerPattern = haltapp::lowerAsciiLetters(pattern);
    const ProcessStatus status;
    DWORD found = 0;
    for (const DWORD id : status.listProcesses()) {
        if (haltapp::nameMatches<wchar_t>(status.moduleName(id), lowerPattern))
            found = id;
    }
    return found;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::fputs("Please wait...\n", stdout);
    std::fflush(stdout);

    const std::wstring_view argument = argc > 1 ? std::wstring_view(argv[1]) : std::wstring_view();
    const DWORD id = findProcessByName(argument.empty() ? kDefaultPattern : argument);

    // Identifier 0 cannot be opened, so nothing happens when nothing matched.
    // A refused open or termination is not reported.
    if (HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, TRUE, id)) {
        ::TerminateProcess(process, 0);
        ::CloseHandle(process);
    }
    return 0;
}
