// Ownership and private folders on POSIX (see platform.h).

#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool ownedByCurrentUser(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

void makePrivateFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw SystemError(std::strerror(errno));
}

PrivateFolderCheck checkPrivateFolder(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw SystemError(std::strerror(errno));
    PrivateFolderCheck check;
    check.permissions = st.st_mode & 07777;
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

} // namespace platform
