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

// The per-user folder that holds the named objects: $XDG_RUNTIME_DIR/faxdesk
// when the runtime folder is set and private, else /tmp/faxdesk-<uid>.
std::string runtimeFolder() {
    std::string base = "/tmp/faxdesk-" + std::to_string(::getuid());
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        xdg && xdg[0] == '/' && isPrivateFolder(xdg))
        base = std::string(xdg) + "/faxdesk";
    try {
        makePrivateFolder(base);
    } catch (const SystemError& e) {
        throw SystemError("Cannot create " + base + ": " + e.what());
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
