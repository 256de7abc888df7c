// haltapp.exe against real Windows processes (run under Wine in CI, each test
// run in a prefix of its own that holds only the test's processes).
//
// The stand-in haltapp_dummy.exe is copied under the names the cases need and
// exits with code 7 by itself, so an exit code of 0 shows haltapp ended it.

#include "winharness.h"
#include "winprocess.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <psapi.h>

#include <string>
#include <vector>

namespace {

using winprocess::Child;

// A fresh folder under the temporary folder, removed with its files at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::wstring(temp) + L"haltapp-test-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(::GetTickCount()) + L"\\";
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const auto& file : files_)
            ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(path_.c_str());
    }
    // Copies the stand-in process under `name`; returns its path.
    std::wstring addDummy(const std::wstring& name) {
        const std::wstring target = path_ + name;
        if (!::CopyFileW((winprocess::ownFolder() + L"haltapp_dummy.exe").c_str(), target.c_str(),
                         FALSE))
            return {};
        files_.push_back(target);
        return target;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// Waits (at most 10 s) until the process's module name can be read, so that
// haltapp does not meet it half started.
bool waitUntilNamed(const Child& child, const std::wstring& name) {
    for (int i = 0; i < 200; ++i) {
        if (HANDLE h =
                ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, child.id())) {
            HMODULE module = nullptr;
            DWORD needed = 0;
            wchar_t buffer[MAX_PATH] = {};
            const bool named = ::EnumProcessModules(h, &module, sizeof module, &needed) &&
                               ::GetModuleBaseNameW(h, module, buffer, MAX_PATH) > 0 &&
                               name == buffer;
            ::CloseHandle(h);
            if (named)
                return true;
        }
        ::Sleep(50);
    }
    return false;
}

struct Run {
    std::string output;
    DWORD exitCode = 0xFFFFFFFF;
};

// Runs haltapp.exe with the given command line tail; its output through a pipe.
Run runHaltapp(const std::wstring& args) {
    Run run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    Child tool = winprocess::start(winprocess::ownFolder() + L"haltapp.exe", args, writeEnd);
    ::CloseHandle(writeEnd);
    if (tool.started()) {
        char buffer[256];
        DWORD n = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            run.output.append(buffer, n);
        if (tool.waitEnded(30000))
            run.exitCode = tool.exitCode();
    }
    ::CloseHandle(readEnd);
    return run;
}

struct Case {
    const wchar_t* args;
    bool endsFaxdesk;
};

void runCase(const Case& c) {
    ScratchFolder folder;
    const std::wstring faxdeskExe = folder.addDummy(L"faxdesk.exe");
    const std::wstring otherExe = folder.addDummy(L"other.exe");
    REQUIRE(!faxdeskExe.empty() && !otherExe.empty());
    Child faxdesk = winprocess::start(faxdeskExe, L"60");
    Child other = winprocess::start(otherExe, L"60");
    REQUIRE(faxdesk.started() && other.started());
    REQUIRE(waitUntilNamed(faxdesk, L"faxdesk.exe"));
    REQUIRE(waitUntilNamed(other, L"other.exe"));

    const Run run = runHaltapp(c.args);
    CHECK_EQ(run.output, std::string("Please wait...\r\n"));
    CHECK_EQ(run.exitCode, DWORD{0});

    if (c.endsFaxdesk) {
        CHECK(faxdesk.waitEnded(10000));
        CHECK_EQ(faxdesk.exitCode(), DWORD{0});
    } else {
        CHECK(!faxdesk.waitEnded(300));
    }
    CHECK(!other.waitEnded(300));
}

} // namespace

WIN_TEST(EndsFaxdeskByDefault) {
    runCase({L"", true});
}

WIN_TEST(PatternInCapitals) {
    runCase({L"FAXDESK.EXE", true});
}

WIN_TEST(NoMatchEndsNothing) {
    runCase({L"no-such-program.exe", false});
}

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> selected;
    for (int i = 1; i < argc; ++i)
        selected.emplace_back(argv[i], argv[i] + std::wcslen(argv[i]));
    return winharness::runTests(selected);
}
