// The per-user runtime folder of the named objects (see runtimefiles.h).

#include "runtimefiles.h"

#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

namespace {

[[noreturn]] void throwErrno(const std::string& what, int err) {
    throw SystemError(what + ": " + std::strerror(err));
}

// True when path is a folder of this user that nobody else can enter.
bool isPrivateFolder(const std::string& path) {
    try {
        return checkPrivateFolder(path).verdict == PrivateFolderCheck::Verdict::Private;
    } catch (const SystemError&) {
        return false;
    }
}

// Makes one level of the home fallback, naming the folder in the error.
void makeLevel(const std::filesystem::path& folder) {
    try {
        makePrivateFolder(folder);
    } catch (const SystemError& e) {
        throw SystemError("Cannot create " + folder.string() + ": " + e.what());
    }
}

// A level above the runtime folder: a folder of this user, not a link, that
// nobody else can write (whoever could would swap the runtime folder).
void checkLevelAbove(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 022) != 0)
        throw SystemError("Unsafe folder above the runtime folder (not a folder of this user that "
                          "only this user can write): " +
                          folder.string());
}

// The per-user folder that holds the named objects: $XDG_RUNTIME_DIR/faxdesk
// when the runtime folder is set and private, else <home>/.cache/faxdesk/run.
// The fallback lies in the user's own home, where nobody else can make the
// folder first: a fixed name in /tmp could be taken by another user before
// faxdesk ever ran, and would then stop every start. The CUPS backend, which
// sets HOME from the user database, finds the same folder.
std::string runtimeFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        xdg && xdg[0] == '/' && isPrivateFolder(xdg)) {
        base = std::string(xdg) + "/faxdesk";
        makeLevel(base);
    } else {
        const std::filesystem::path home = homeFolder();
        if (home.empty())
            throw SystemError("No home folder for the runtime folder");
        // Each missing level is made 0700, as the print spool beside it.
        const std::filesystem::path cache = home / ".cache";
        for (const std::filesystem::path& level : {cache, cache / "faxdesk"}) {
            makeLevel(level);
            checkLevelAbove(level);
        }
        makeLevel(cache / "faxdesk" / "run");
        base = (cache / "faxdesk" / "run").string();
    }
    if (!isPrivateFolder(base))
        throw SystemError("Unsafe runtime folder (not a private folder of this user): " + base);
    return base;
}

} // namespace

// Object names become file names; a separator in a name must not leave the folder.
std::string objectPath(std::string_view name) {
    std::string file(name);
    for (char& c : file)
        if (c == '/' || c == '\0')
            c = '_';
    if (file.empty() || file == "." || file == "..")
        throw SystemError("Invalid object name");
    return runtimeFolder() + "/" + file;
}

// Opens (creating when missing) a regular file of this user, never following a link.
int openOwnFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throwErrno("Cannot open " + path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        throw SystemError("Not a file of this user: " + path);
    }
    return fd;
}

} // namespace platform::posix
