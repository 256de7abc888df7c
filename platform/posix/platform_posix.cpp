// POSIX implementation of the operating-system layer (everything except the
// single-instance objects and data protection, which have files of their own).

#include "platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

std::filesystem::path defaultServerRoot() {
    return "/srv/faxsrv";
}

std::filesystem::path documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return {};
    // It may not exist yet on a fresh account: the start-up folder step makes it.
    return fs::path(docs.toStdString());
}

std::filesystem::path executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return p;
    if (QCoreApplication::instance())
        return fs::path(QCoreApplication::applicationFilePath().toStdString());
    return {};
}

std::vector<std::filesystem::path> commandLineArguments(int argc, char** argv) {
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i)
        paths.emplace_back(argv[i]);
    return paths;
}

std::uintptr_t moduleBaseOf(const void* address) noexcept {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fbase)
        return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

std::filesystem::path createTempFile(std::string_view prefix) {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        dir = "/tmp";
    std::string templ = (dir / (std::string(prefix) + "XXXXXX")).string();
    int fd = ::mkstemp(templ.data());
    if (fd < 0)
        throw SystemError(std::strerror(errno));
    ::close(fd);
    return fs::path(templ);
}

bool desktopAlwaysPresent() noexcept {
    return false;
}

bool hasPrintSpool() noexcept {
    return true;
}

void prepareWorkerThreads() noexcept {}

// ---- Published location: a small per-user file under the config folder ----

static fs::path publishFile() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return fs::path(config.toStdString()) / "faxdesk" / "registry.ini";
}

void publishExecutablePath(const std::filesystem::path& executable) noexcept {
    try {
        const fs::path file = publishFile();
        if (file.empty())
            return;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        const std::string text = "[" + std::string(kPublishKey) + "]\r\n" +
                                 std::string(kPublishValueName) + "=" + executable.string() +
                                 "\r\n";
        // Replaced atomically, as core's writer does it (QSaveFile, unbuffered so
        // a short write shows): a reader sees the old file or the new one, never
        // a part, and two programs starting at once cannot mix their files.
        QSaveFile out(QFile::decodeName(file.c_str()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            out.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !out.commit())
            out.cancelWriting();
    } catch (...) {
        // Publishing is best effort, as the registry write it stands for.
    }
}

std::optional<std::filesystem::path> publishedExecutablePath() {
    const fs::path file = publishFile();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    const std::string prefix = std::string(kPublishValueName) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(prefix, 0) == 0)
            return fs::path(line.substr(prefix.size()));
    }
    return std::nullopt;
}

// ---- 8-bit code page through iconv ------------------------------------------

namespace {

std::mutex codecMutex;
std::string selectedCodePage; // empty: the locale's

std::string localeCodeset() {
    // The locale's character set; a plain "C" locale reports ASCII, where we use
    // UTF-8 instead so that no text is lost on a machine without a locale.
    std::string codeset;
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc) {
        codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
    }
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
        codeset == "US-ASCII")
        codeset = "UTF-8";
    return codeset;
}

std::string currentCodePage() {
    std::lock_guard lock(codecMutex);
    if (selectedCodePage.empty())
        selectedCodePage = localeCodeset();
    return selectedCodePage;
}

// Runs iconv over the whole input; on an invalid or unconvertible unit it
// emits `replacement` and skips `unitSize` bytes of input.
std::string convert(const std::string& from, const std::string& to, const char* data, size_t size,
                    std::string_view replacement, size_t unitSize) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw SystemError("Unknown code page: " + (from == "UTF-16LE" ? to : from));
    std::string out;
    out.resize(size * 4 + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const size_t used = out.size() - outLeft;
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: replace one unit and go on.
        size_t skip = std::min(unitSize, inLeft);
        if (unitSize == 2 && inLeft >= 4) {
            // Skip a whole surrogate pair when the unit starts one.
            const auto hi = static_cast<unsigned char>(in[1]);
            if (hi >= 0xD8 && hi <= 0xDB)
                skip = 4;
        }
        in += skip;
        inLeft -= skip;
        if (outLeft < replacement.size() + 8) {
            const size_t used = out.size() - outLeft;
            out.resize(out.size() * 2 + 16);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        }
        std::memcpy(outPtr, replacement.data(), replacement.size());
        outPtr += replacement.size();
        outLeft -= replacement.size();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.resize(out.size() - outLeft);
    ::iconv_close(cd);
    return out;
}

} // namespace

std::string ansiEncode(std::u16string_view text) {
    if (text.empty())
        return {};
    return convert("UTF-16LE", currentCodePage(), reinterpret_cast<const char*>(text.data()),
                   text.size() * 2, "?", 2);
}

std::u16string ansiDecode(std::string_view bytes) {
    if (bytes.empty())
        return {};
    static const std::string kReplacementUtf16("\xFD\xFF", 2); // U+FFFD little-endian
    const std::string raw =
        convert(currentCodePage(), "UTF-16LE", bytes.data(), bytes.size(), kReplacementUtf16, 1);
    std::u16string result(raw.size() / 2, u'\0');
    std::memcpy(result.data(), raw.data(), result.size() * 2);
    return result;
}

void setAnsiCodePage(const std::string& name) {
    const std::string chosen = name.empty() ? localeCodeset() : name;
    iconv_t cd = ::iconv_open(chosen.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw SystemError("Unknown code page: " + chosen);
    ::iconv_close(cd);
    std::lock_guard lock(codecMutex);
    selectedCodePage = chosen;
}

std::string ansiCodePageName() {
    return currentCodePage();
}

// ---- Global atoms: a process-local table --------------------------------------

namespace {

// String atoms are numbered from 0xC000 up, as in the system table; a freed
// number is given out again.
constexpr std::uint16_t kFirstAtom = 0xC000;
constexpr std::size_t kMaxAtoms = 0x3FFF;

struct AtomEntry {
    std::u16string text;
    unsigned references = 0;
};

struct AtomTable {
    std::mutex mutex;
    std::map<std::u16string, std::uint16_t> byText; // key folded to lower case
    std::map<std::uint16_t, AtomEntry> byNumber;
};

AtomTable& atomTable() {
    static AtomTable table;
    return table;
}

std::u16string foldCase(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return folded;
}

} // namespace

std::uint16_t globalAddAtom(std::u16string_view text) noexcept {
    try {
        if (text.empty() || text.size() > 255)
            return 0;
        AtomTable& t = atomTable();
        std::lock_guard lock(t.mutex);
        const std::u16string key = foldCase(text);
        if (auto it = t.byText.find(key); it != t.byText.end()) {
            ++t.byNumber[it->second].references;
            return it->second;
        }
        if (t.byNumber.size() >= kMaxAtoms)
            return 0;
        std::uint16_t atom = kFirstAtom;
        for (const auto& [number, entry] : t.byNumber) {
            if (number != atom)
                break;
            ++atom;
        }
        t.byNumber[atom] = AtomEntry{std::u16string(text), 1};
        t.byText[key] = atom;
        return atom;
    } catch (...) {
        return 0;
    }
}

bool globalDeleteAtom(std::uint16_t atom) noexcept {
    AtomTable& t = atomTable();
    std::lock_guard lock(t.mutex);
    auto it = t.byNumber.find(atom);
    if (it == t.byNumber.end())
        return false;
    if (--it->second.references == 0) {
        t.byText.erase(foldCase(it->second.text));
        t.byNumber.erase(it);
    }
    return true;
}

std::uint16_t globalFindAtom(std::u16string_view text) noexcept {
    try {
        if (text.empty() || text.size() > 255)
            return 0;
        AtomTable& t = atomTable();
        std::lock_guard lock(t.mutex);
        auto it = t.byText.find(foldCase(text));
        return it == t.byText.end() ? 0 : it->second;
    } catch (...) {
        return 0;
    }
}

} // namespace platform
