// Windows implementation of the operating-system layer (everything except the
// single-instance objects and data protection, which have files of their own).

#include "platform.h"
#include "win32util.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace platform {

using win32::widen;

// ---- Folders and files ---------------------------------------------------------

std::filesystem::path defaultServerRoot() {
    return "d:/faxsrv";
}

std::filesystem::path documentsFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    std::wstring folder(buffer);
    // Stopping at three characters keeps a drive root whole: "D:\Docs\" becomes "D:\Docs", but
    // "D:\" stays, because "D:" alone would mean the current directory of that drive.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return std::filesystem::path(folder);
}

std::filesystem::path executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves
        // that the path is complete.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        // The buffer doubles from 260 up to 33280 characters; that last size is still tried before
        // the search gives up with an empty path.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::filesystem::path> commandLineArguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    // The wide command line is split anew instead of using argv, whose 8-bit text cannot hold
    // every file name.
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args)
        win32::throwLastError();
    std::vector<std::filesystem::path> paths;
    // Entry 0 is the program itself.
    for (int i = 1; i < count; ++i)
        paths.emplace_back(std::wstring(args[i]));
    ::LocalFree(args);
    return paths;
}

std::uintptr_t moduleBaseOf(const void* address) noexcept {
    HMODULE module = nullptr;
    // The reference count is left alone, so no FreeLibrary is owed, and the result does not keep
    // the module loaded. An address outside every loaded module gives 0.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return 0;
    // A module handle is the address at which the module is loaded; subtracting it from a code
    // address gives the offset in the module.
    return reinterpret_cast<std::uintptr_t>(module);
}

std::filesystem::path createTempFile(std::string_view prefix) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH)
        win32::throwLastError();
    wchar_t name[MAX_PATH + 1] = {};
    // Creates the file; the name is the prefix (up to three characters), a
    // unique hexadecimal number and ".tmp".
    if (::GetTempFileNameW(folder, widen(prefix).c_str(), 0, name) == 0)
        win32::throwLastError();
    // The file exists now and is empty; removing it is up to the caller.
    return std::filesystem::path(name);
}

bool desktopAlwaysPresent() noexcept {
    return true;
}

bool hasPrintSpool() noexcept {
    return false;
}

// ---- Worker threads --------------------------------------------------------------

void prepareWorkerThreads() noexcept {
    // Qt reads the variable through the C runtime, once, at its first pattern.
    if (!std::getenv("QT_ENABLE_REGEXP_JIT"))
        ::_putenv_s("QT_ENABLE_REGEXP_JIT", "0");
}

// ---- Published location: the registry value ----------------------------------

void publishExecutablePath(const std::filesystem::path& executable) noexcept {
    // Building the strings can throw, which must not leave a noexcept function.
    try {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, widen(kPublishKey).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        // The registry counts bytes and wants the terminator included: a path of 8 characters is
        // stored as (8 + 1) * 2 = 18 bytes.
        const std::wstring value = executable.wstring();
        ::RegSetValueExW(key, widen(kPublishValueName).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    } catch (...) {
        // The value is a convenience for the printer driver: failures are ignored.
    }
}

std::optional<std::filesystem::path> publishedExecutablePath() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, widen(kPublishKey).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring name = widen(kPublishValueName);
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::filesystem::path> result;
    // The first query fetches type and size alone, so a value that is not text is refused before
    // anything is read. A REG_EXPAND_SZ text is returned as stored, with its variables not
    // expanded.
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One character more than needed leaves room for an odd byte count: 18 stored bytes give
        // 10 characters, and size offers 20 bytes.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        // On success size holds the bytes really stored. If the value has grown since the first
        // query, this call fails and the result stays empty.
        if (::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(value.data()), &size) == ERROR_SUCCESS) {
            // The stored data need not end with a terminator.
            value.resize(std::min<size_t>(size / sizeof(wchar_t), value.size()));
            // Cuts at the first null character, so a stored terminator does not become part of the
            // path: 9 characters read become 8.
            value.resize(std::wcslen(value.c_str()));
            result = std::filesystem::path(value);
        }
    }
    ::RegCloseKey(key);
    return result;
}

// ---- The 8-bit code page ---------------------------------------------------------

namespace {

// 0: the system's ANSI code page.
std::atomic<UINT> selectedCodePage{0};

UINT currentCodePage() {
    const UINT cp = selectedCodePage.load();
    return cp != 0 ? cp : ::GetACP();
}

// Code pages for which the conversion functions accept no flags and no
// default character.
bool takesNoFlags(UINT cp) {
    // For these pages the conversion fails with an error when flags or a default character are
    // passed, so ansiEncode asks here before choosing either.
    return cp == CP_UTF7 || cp == CP_UTF8 || cp == 42 || (cp >= 50220 && cp <= 50229) ||
           (cp >= 57002 && cp <= 57011);
}

} // namespace

std::string ansiEncode(std::u16string_view text) {
    // A length of 0 is an error for the conversion function, so empty text must be answered before
    // the call.
    if (text.empty())
        return {};
    // Read once, so that measuring and converting use the same page even if the setting changes in
    // between.
    const UINT cp = currentCodePage();
    // On Windows wchar_t is a 16-bit UTF-16 unit like char16_t, so the text can be passed without
    // a copy.
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // No best-fit mapping: a character the code page lacks becomes '?', never a
    // look-alike.
    const DWORD flags = takesNoFlags(cp) ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = takesNoFlags(cp) ? nullptr : "?";
    // With no output buffer the call returns the bytes needed. The length is explicit, so no
    // terminator is counted and null characters inside the text are converted like others.
    const int n = ::WideCharToMultiByte(cp, flags, wide, length, nullptr, 0, defaultChar, nullptr);
    if (n <= 0)
        win32::throwLastError();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(cp, flags, wide, length, out.data(), n, defaultChar, nullptr);
    return out;
}

std::u16string ansiDecode(std::string_view bytes) {
    if (bytes.empty())
        return {};
    const UINT cp = currentCodePage();
    const int length = static_cast<int>(bytes.size());
    // With flags 0, bytes that are invalid in the code page do not make the call fail. The
    // measuring and the fixed code page work as in ansiEncode.
    const int n = ::MultiByteToWideChar(cp, 0, bytes.data(), length, nullptr, 0);
    if (n <= 0)
        win32::throwLastError();
    std::u16string out(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(cp, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

// Accepts UTF-8, ISO-8859-n, "windows-1252", "cp1252" or a bare "1252" in any letter case; an
// empty name goes back to the system's page. When it throws, the previous choice stays in force.
void setAnsiCodePage(const std::string& name) {
    if (name.empty()) {
        selectedCodePage = 0;
        return;
    }
    std::string upper;
    // The cast matters: toupper is undefined for the negative values that a plain char can have.
    for (const char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    UINT cp = 0;
    if (upper == "UTF-8" || upper == "UTF8") {
        cp = CP_UTF8;
    } else if (upper.rfind("ISO-8859-", 0) == 0 && upper.size() <= 11 && upper.size() > 9 &&
               upper.find_first_not_of("0123456789", 9) == std::string::npos) {
        // ISO-8859-n is Windows code page 28590 + n (28591 Latin-1, ...).
        cp = 28590 + static_cast<UINT>(std::stoul(upper.substr(9)));
    } else {
        std::string digits = upper;
        for (const char* prefix : {"WINDOWS-", "CP"}) {
            if (digits.rfind(prefix, 0) == 0) {
                digits.erase(0, std::strlen(prefix));
                // At most one prefix is removed, so "windows-cp1252" still holds letters and is
                // refused below.
                break;
            }
        }
        // Five digits are enough for any code page number and keep stoul from overflowing.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            throw SystemError("Unknown code page: " + name);
        cp = static_cast<UINT>(std::stoul(digits));
    }
    // 0 is refused because in selectedCodePage it stands for the system's page. A number that
    // Windows does not know or has not installed is refused as well.
    if (cp == 0 || !::IsValidCodePage(cp))
        throw SystemError("Unknown code page: " + name);
    selectedCodePage = cp;
}

std::string ansiCodePageName() {
    const UINT cp = currentCodePage();
    // Both forms can be given back to setAnsiCodePage, for example "CP1252".
    return cp == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(cp);
}

// ---- Global atom table -----------------------------------------------------------

std::uint16_t globalAddAtom(std::u16string_view text) noexcept {
    try {
        if (text.empty())
            return 0;
        const std::wstring name(text.begin(), text.end());
        // Adding a text that is already there returns the same atom and raises its count, so each
        // successful add needs one globalDeleteAtom. A text longer than 255 characters fails with
        // 0.
        return ::GlobalAddAtomW(name.c_str());
    } catch (...) {
        return 0;
    }
}

bool globalDeleteAtom(std::uint16_t atom) noexcept {
    // GlobalDeleteAtom returns 0 on success. It also "succeeds" for a number
    // the table does not hold, so look first.
    if (atom < 0xC000)
        return false;
    // Atom names have at most 255 characters, plus the terminator.
    wchar_t name[256];
    if (::GlobalGetAtomNameW(atom, name, 256) == 0)
        return false;
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared just before, so that an old code cannot pass for a failure of this
    // call. True means one reference was dropped; the name stays while others remain.
    return ::GlobalDeleteAtom(atom) == 0 && ::GetLastError() == ERROR_SUCCESS;
}

std::uint16_t globalFindAtom(std::u16string_view text) noexcept {
    try {
        if (text.empty())
            return 0;
        const std::wstring name(text.begin(), text.end());
        // Looks the text up without regard to letter case and leaves the count unchanged, so a
        // found atom needs no delete; 0 means it is not in the table.
        return ::GlobalFindAtomW(name.c_str());
    } catch (...) {
        return 0;
    }
}

} // namespace platform
