// Ownership and private folders on POSIX (see platform.h).

#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Asks the system who the user is, and creates, checks and removes files on that user's behalf.
// Ownership is judged by the real user id from getuid, the same id that picks the home folder when
// HOME gives none. Failures surface in three ways: as an exception, as false, or as a text that
// removeOwnFile returns.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // getpwuid returns storage that a later call may overwrite, so the folder is copied into the
    // returned path at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool ownedByCurrentUser(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

void makePrivateFolder(const std::filesystem::path& path) {
    // EEXIST passes whatever holds the name, even a file or a link; checkPrivateFolder tells these
    // apart.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw SystemError(std::strerror(errno));
}

PrivateFolderCheck checkPrivateFolder(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw SystemError(std::strerror(errno));
    PrivateFolderCheck check;
    check.permissions = st.st_mode & 07777;
    // lstat reports a link as a link, so one that leads to a folder ends here too.
    if (!S_ISDIR(st.st_mode))
        check.verdict = PrivateFolderCheck::Verdict::NotAFolder;
    else if (st.st_uid != ::getuid())
        check.verdict = PrivateFolderCheck::Verdict::OtherOwner;
    else if ((st.st_mode & 077) != 0)
        check.verdict = PrivateFolderCheck::Verdict::OpenToOthers;
    else
        check.verdict = PrivateFolderCheck::Verdict::Private;
    return check;
}

int createNewFile(const std::filesystem::path& path, bool ownerOnly) {
    // O_EXCL with O_CREAT fails on any existing name, a link included;
    // O_NOFOLLOW says so once more.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd < 0)
        throw SystemError(std::strerror(errno));
    return fd;
}

void syncFile(int descriptor) {
    if (::fsync(descriptor) != 0)
        throw SystemError(std::strerror(errno));
}

std::string removeOwnFile(const std::filesystem::path& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "not a name inside the folder";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errno == ELOOP || errno == ENOTDIR ? "the folder is a link or no folder"
                                                  : std::strerror(errno);
    std::string refusal;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
    // refuses it.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    struct stat named {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        refusal = fd < 0 && errno == ELOOP ? "it is a link" : std::strerror(errno);
    } else if (!S_ISREG(opened.st_mode) || opened.st_uid != ::getuid()) {
        refusal = "not a file of this user";
    } else if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
               named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        refusal = "the name was replaced while it was checked";
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
        refusal = std::strerror(errno);
    }
    if (fd >= 0)
        ::close(fd);
    ::close(dir);
    return refusal;
}

} // namespace platform
