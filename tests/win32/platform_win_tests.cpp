// The Windows side of the platform layer, run under Wine: the published
// registry value, DPAPI, the 8-bit code page, temporary files, atoms and the
// single-instance objects shared between two processes, the server mutexes,
// private folders and the owner of a file.

#include "handoff.h"
#include "platform.h"
#include "servermutex.h"
#include "trust.h"
#include "winharness.h"
#include "winprocess.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::WaitResult;

int code(WaitResult r) {
    return static_cast<int>(r);
}

// Reads the published value straight from the registry, to see the key, the
// value name and the type that the printer driver will see.
std::wstring readRegistryString(DWORD& type) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Telvanta\\Application\\Dodaderizozuv", 0,
                        KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status = ::RegQueryValueExW(key, L"Executable File", nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer), &bytes);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Second-instance role of the hand-off test, run in a child process: appends
// the given paths to the job block under the mutex and signals the event.
int forwardPaths(const std::vector<std::wstring>& paths) {
    platform::setAnsiCodePage("1252");
    platform::HandOffMutex mutex;
    if (mutex.createdByThisProcess())
        return 2; // must have found the first instance's mutex
    platform::SharedJobBlock block;
    platform::HandOffEvent event;
    if (mutex.wait(10000) != WaitResult::Obtained)
        return 3;
    std::uint8_t* data = block.data();
    std::uint16_t count = platform::readJobCount(data);
    for (const auto& path : paths) {
        std::string bytes = platform::ansiEncode(std::u16string(path.begin(), path.end()));
        if (bytes.size() > 255)
            bytes.resize(255);
        std::uint8_t* slot = platform::jobSlot(data, count++);
        slot[0] = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), slot + 1);
    }
    platform::writeJobCount(data, count);
    mutex.release();
    event.set();
    return 0;
}

// Takes the mutex and ends without releasing it.
int abandonMutex() {
    platform::HandOffMutex mutex;
    return mutex.wait(10000) == WaitResult::Obtained ? 0 : 3;
}

} // namespace

WIN_TEST(RegistryValueWrittenAndReadBack) {
    const fs::path executable = L"C:\\Program Files\\Telvanta Fax\\F\u00e4x\\faxdesk.exe";
    platform::publishExecutablePath(executable);
    DWORD type = 0;
    CHECK_EQ(readRegistryString(type), executable.wstring());
    CHECK_EQ(type, DWORD{REG_SZ});
    const auto back = platform::publishedExecutablePath();
    REQUIRE(back.has_value());
    CHECK_EQ(back->wstring(), executable.wstring());
}

WIN_TEST(ModuleBaseOfCodeIsTheExecutable) {
    const auto base = platform::moduleBaseOf(reinterpret_cast<const void*>(&abandonMutex));
    CHECK_EQ(base, reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)));
    CHECK_EQ(platform::moduleBaseOf(nullptr), std::uintptr_t{0});
}

WIN_TEST(DpapiRoundTrip) {
    const platform::Bytes plain{'p', 'a', 's', 's', 0x00, 0xE4, 0xFF, 'w', 'd'};
    const platform::Bytes sealed = platform::protectData(plain);
    CHECK(sealed.size() > plain.size());
    CHECK(std::search(sealed.begin(), sealed.end(), plain.begin(), plain.end()) == sealed.end());
    const auto opened = platform::unprotectData(sealed);
    REQUIRE(opened.has_value());
    CHECK(*opened == plain);

    // Damaged or foreign data is refused, never turned into a wrong password.
    platform::Bytes damaged = sealed;
    damaged[damaged.size() - 1] ^= 0x5A;
    CHECK(!platform::unprotectData(damaged).has_value());
    CHECK(!platform::unprotectData(plain).has_value());
    CHECK(!platform::unprotectData({}).has_value());
    CHECK(platform::unprotectData(platform::protectData({})).value_or(platform::Bytes{1}).empty());
}

WIN_TEST(AnsiCodePage) {
    platform::setAnsiCodePage("CP1252");
    CHECK_EQ(platform::ansiCodePageName(), std::string("CP1252"));
    // A character the code page lacks becomes '?', with no best-fit look-alike.
    CHECK_EQ(platform::ansiEncode(u"A\u00e9\u20ac\u0100\u4e2d"), std::string("A\xe9\x80??"));
    CHECK_EQ(platform::ansiDecode("A\xe9\x80"), std::u16string(u"A\u00e9\u20ac"));

    platform::setAnsiCodePage("1251");
    CHECK_EQ(platform::ansiEncode(u"\u0416"), std::string("\xc6"));
    platform::setAnsiCodePage("utf-8");
    CHECK_EQ(platform::ansiEncode(u"\u4e2d"), std::string("\xe4\xb8\xad"));

    bool refused = false;
    try {
        platform::setAnsiCodePage("no-such-code-page");
    } catch (const platform::SystemError&) {
        refused = true;
    }
    CHECK(refused);
    platform::setAnsiCodePage("");
    CHECK_EQ(platform::ansiCodePageName(), "CP" + std::to_string(::GetACP()));
}

WIN_TEST(FoldersTempFilesAndAtoms) {
    CHECK_EQ(platform::executablePath().filename().wstring(),
             std::wstring(L"platform_win_tests.exe"));
    const fs::path documents = platform::documentsFolder();
    CHECK(!documents.empty());

    const fs::path temp = platform::createTempFile("tmp");
    CHECK(fs::exists(temp));
    CHECK_EQ(temp.filename().wstring().substr(0, 3), std::wstring(L"tmp"));
    std::error_code ec;
    fs::remove(temp, ec);

    const auto atom = platform::globalAddAtom(u"C:\\jobs\\print job.ini");
    CHECK(atom != 0);
    CHECK_EQ(platform::globalAddAtom(u"C:\\jobs\\print job.ini"), atom);
    CHECK(platform::globalAddAtom(u"C:\\jobs\\another.ini") != atom);
    CHECK_EQ(platform::globalAddAtom(u""), std::uint16_t{0});
}

WIN_TEST(AtomsCountReferences) {
    // A job's atom is deleted when the job leaves the list: every add is
    // matched by one delete, and the entry goes with the last.
    const std::u16string job = u"C:\\jobs\\job.ini\x1b"
                               u"C:\\jobs\\job.ini";
    const auto atom = platform::globalAddAtom(job);
    REQUIRE(atom >= 0xC000);
    CHECK_EQ(platform::globalAddAtom(job), atom);
    CHECK_EQ(platform::globalFindAtom(u"c:\\JOBS\\job.ini\x1b"
                                      u"C:\\jobs\\job.ini"),
             atom);
    CHECK(platform::globalDeleteAtom(atom));
    CHECK_EQ(platform::globalFindAtom(job), atom);
    CHECK(platform::globalDeleteAtom(atom));
    CHECK_EQ(platform::globalFindAtom(job), std::uint16_t{0});
    CHECK(!platform::globalDeleteAtom(atom));
    CHECK(!platform::globalDeleteAtom(0));
    CHECK_EQ(platform::globalAddAtom(std::u16string(256, u'x')), std::uint16_t{0});
}

WIN_TEST(HandOffBetweenTwoProcesses) {
    platform::setAnsiCodePage("1252");
    platform::HandOffMutex mutex;
    REQUIRE(mutex.createdByThisProcess());
    platform::SharedJobBlock block;
    platform::writeJobCount(block.data(), 0);
    platform::HandOffEvent event;
    mutex.release();

    // The second instance forwards two paths, the second one outside ASCII.
    winprocess::Child second = winprocess::start(
        winprocess::ownPath(), L"--forward \"C:\\jobs\\first.ini\" \"C:\\jobs\\zw\u00f6lf.ini\"");
    REQUIRE(second.started());
    REQUIRE(code(event.wait(20000)) == code(WaitResult::Obtained));
    REQUIRE(code(mutex.wait(10000)) == code(WaitResult::Obtained));
    std::uint8_t* data = block.data();
    std::vector<std::u16string> received;
    const std::uint16_t count = platform::readJobCount(data);
    for (std::uint16_t k = 0; k < count && k < platform::kJobSlotCount; ++k) {
        const std::uint8_t* slot = platform::jobSlot(data, k);
        received.push_back(platform::ansiDecode(
            std::string_view(reinterpret_cast<const char*>(slot + 1), slot[0])));
    }
    platform::writeJobCount(data, 0);
    mutex.release();
    CHECK(second.waitEnded(10000));
    CHECK_EQ(second.exitCode(), DWORD{0});
    REQUIRE(received.size() == 2);
    CHECK_EQ(received[0], std::u16string(u"C:\\jobs\\first.ini"));
    CHECK_EQ(received[1], std::u16string(u"C:\\jobs\\zw\u00f6lf.ini"));

    // A block opened by another start shares the bytes.
    platform::SharedJobBlock again;
    CHECK(again.data() != data);
    CHECK_EQ(platform::readJobCount(again.data()), std::uint16_t{0});
}

WIN_TEST(HandOffLockAbandonedAndTimedOut) {
    platform::HandOffMutex mutex;
    REQUIRE(mutex.createdByThisProcess());
    mutex.release();

    // An owner that ends without releasing leaves the mutex abandoned: the
    // waiter owns it and must release it.
    winprocess::Child owner = winprocess::start(winprocess::ownPath(), L"--abandon");
    REQUIRE(owner.started());
    REQUIRE(owner.waitEnded(20000));
    CHECK_EQ(owner.exitCode(), DWORD{0});
    CHECK_EQ(code(mutex.wait(10000)), code(WaitResult::Abandoned));
    mutex.release();

    // Held by another thread: the wait times out.
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        platform::HandOffMutex same;
        if (same.wait(10000) == WaitResult::Obtained) {
            ::SetEvent(held);
            ::WaitForSingleObject(done, 20000);
            same.release();
        }
    });
    CHECK(::WaitForSingleObject(held, 10000) == WAIT_OBJECT_0);
    const auto before = std::chrono::steady_clock::now();
    CHECK_EQ(code(mutex.wait(300)), code(WaitResult::TimedOut));
    CHECK(std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(250));
    ::SetEvent(done);
    holder.join();
    ::CloseHandle(held);
    ::CloseHandle(done);
}

// True when another thread can take the named mutex at once (nobody owns it).
bool mutexFree(const wchar_t* name) {
    bool free = false;
    std::thread([&] {
        HANDLE h = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
        if (!h)
            return;
        const DWORD r = ::WaitForSingleObject(h, 0);
        free = r == WAIT_OBJECT_0;
        if (free)
            ::ReleaseMutex(h);
        ::CloseHandle(h);
    }).join();
    return free;
}

WIN_TEST(ServerMutexCreatedReleasedAndOpenedAgain) {
    const wchar_t* name = L"faxdesk test server mutex";
    {
        platform::ServerMutex first("faxdesk test server mutex");
        CHECK(first.createdByThisProcess());
        // Ownership that came with the new mutex was given back at once.
        CHECK(mutexFree(name));
        platform::ServerMutex second("faxdesk test server mutex");
        CHECK(!second.createdByThisProcess());
        CHECK(mutexFree(name));
    }
    // Every handle closed: the name is gone.
    HANDLE gone = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
    CHECK(gone == nullptr);
    if (gone)
        ::CloseHandle(gone);
}

// The current user's SID as text ("S-1-5-21-...").
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    std::wstring text;
    LPWSTR sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

// Makes a named mutex with the given owner (an SDDL SID) and access for everyone.
HANDLE mutexOwnedBy(const std::wstring& ownerSid, const wchar_t* name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = L"O:" + ownerSid + L"D:(A;;GA;;;WD)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = ::CreateMutexW(&attributes, FALSE, name);
    ::LocalFree(descriptor);
    return mutex;
}

WIN_TEST(ServerMutexOfAnotherOwnerRefused) {
    // The name held by a mutex of another account (LocalSystem): refused.
    HANDLE foreign = mutexOwnedBy(L"SY", L"faxdesk test foreign mutex");
    REQUIRE(foreign != nullptr);
    bool refused = false;
    try {
        platform::ServerMutex mutex("faxdesk test foreign mutex");
    } catch (const platform::SystemError& e) {
        refused = true;
        CHECK(std::string(e.what()).find("another user") != std::string::npos);
    }
    CHECK(refused);
    ::CloseHandle(foreign);

    // The same with the current user as the recorded owner: accepted.
    const std::wstring user = currentUserSid();
    REQUIRE(!user.empty());
    HANDLE own = mutexOwnedBy(user, L"faxdesk test own mutex");
    REQUIRE(own != nullptr);
    platform::ServerMutex mutex("faxdesk test own mutex");
    CHECK(!mutex.createdByThisProcess());
    ::CloseHandle(own);
}

WIN_TEST(PrivateFoldersAndOwnership) {
    using Verdict = platform::PrivateFolderCheck::Verdict;
    CHECK(!platform::homeFolder().empty());

    const fs::path file = platform::createTempFile("own");
    const fs::path folder = file.parent_path() / (file.filename().wstring() + L".d");
    platform::makePrivateFolder(folder);
    platform::makePrivateFolder(folder); // present: left alone
    CHECK(platform::checkPrivateFolder(folder).verdict == Verdict::Private);
    CHECK(platform::checkPrivateFolder(file).verdict == Verdict::NotAFolder);
    CHECK(platform::ownedByCurrentUser(file));
    CHECK(platform::ownedByCurrentUser(folder));
    CHECK(!platform::ownedByCurrentUser(folder / L"missing"));

    bool threw = false;
    try {
        platform::checkPrivateFolder(folder / L"missing");
    } catch (const platform::SystemError&) {
        threw = true;
    }
    CHECK(threw);
    threw = false;
    try {
        platform::makePrivateFolder(folder / L"missing" / L"spool");
    } catch (const platform::SystemError&) {
        threw = true;
    }
    CHECK(threw);

    std::error_code ec;
    fs::remove(folder, ec);
    fs::remove(file, ec);
}

// A test CA (an EC key, made once with openssl; only its bytes matter here).
constexpr char kStoreTestCa[] = "-----BEGIN CERTIFICATE-----\n"
                                "MIIBkDCCATegAwIBAgIUOrCE+SvPb95u9TjN028N5fpwN9UwCgYIKoZIzj0EAwIw\n"
                                "HTEbMBkGA1UEAwwSZmF4ZGVzayBzdG9yZSB0ZXN0MCAXDTI2MTIxNjA0MDczMloY\n"
                                "DzIxMjYxMTIyMDQwNzMyWjAdMRswGQYDVQQDDBJmYXhkZXNrIHN0b3JlIHRlc3Qw\n"
                                "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAASov8Pupt2orAstytNspqy0cC8ydzut\n"
                                "fwTqqY+4EAZBZ0QrPklj2sVmXPJw75OMO5bl7MUBLuP94jf5S6KFItVSo1MwUTAd\n"
                                "BgNVHQ4EFgQU1gxdKBmaVpOQo/aTS6sB5FbpQkQwHwYDVR0jBBgwFoAU1gxdKBma\n"
                                "VpOQo/aTS6sB5FbpQkQwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBE\n"
                                "AiBYf7AdLjekVOETtu+8TFu9OV/eUq17RSUbin8nl/C6LAIgKa/7I3t9S7qNt68W\n"
                                "W8KGrEgOml7SkjJpKjdRN/amj1M=\n"
                                "-----END CERTIFICATE-----\n";

// The trusted roots come from the system's store: a CA added to the machine's
// ROOT store (by trust_import.exe, as an administrator would) is among them.
WIN_TEST(SystemRootsShowTheMachineStore) {
    const auto holdsTestCa = [](const std::vector<std::vector<std::uint8_t>>& roots) {
        // The DER bytes of the subject's name "faxdesk store test".
        const std::string subject = "faxdesk store test";
        return std::any_of(roots.begin(), roots.end(), [&](const std::vector<std::uint8_t>& der) {
            return std::search(der.begin(), der.end(), subject.begin(), subject.end()) != der.end();
        });
    };
    CHECK(!holdsTestCa(platform::systemRootCertificates()));

    const fs::path pem = platform::createTempFile("ca");
    std::ofstream(pem, std::ios::binary) << kStoreTestCa;
    winprocess::Child import = winprocess::start(winprocess::ownFolder() + L"trust_import.exe",
                                                 winprocess::quoted(pem.wstring()));
    REQUIRE(import.started());
    REQUIRE(import.waitEnded(60000));
    CHECK_EQ(import.exitCode(), 0UL);
    CHECK(holdsTestCa(platform::systemRootCertificates()));
    std::error_code ec;
    fs::remove(pem, ec);
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"--forward")
        return forwardPaths(std::vector<std::wstring>(argv + 2, argv + argc));
    if (argc >= 2 && std::wstring(argv[1]) == L"--abandon")
        return abandonMutex();
    std::vector<std::string> selected;
    for (int i = 1; i < argc; ++i)
        selected.emplace_back(argv[i], argv[i] + std::wcslen(argv[i]));
    return winharness::runTests(selected);
}
