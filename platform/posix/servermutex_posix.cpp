// The server mutexes on POSIX: a lock file per name in the per-user runtime
// folder, held open for the life of the object (see servermutex.h).

#include "servermutex.h"

#include "platform.h"
#include "runtimefiles.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

ServerMutex::ServerMutex(std::string_view name) {
    const std::string path = posix::objectPath(std::string(name) + ".lock");
    // A new file is this user's by construction; one that exists already goes
    // through the owner check.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    created_ = fd >= 0;
    handle_ = created_ ? fd : posix::openOwnFile(path);
}

ServerMutex::~ServerMutex() {
    ::close(static_cast<int>(handle_));
}

} // namespace platform
