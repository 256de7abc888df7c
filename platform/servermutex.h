#pragma once
// A named mutex shared with the fax server programs. The program only makes
// sure the name exists while it runs: it creates the mutex (requesting
// ownership, given back at once when the mutex is new) or opens the existing
// one, and keeps the handle until the object ends. Nobody waits on it here.
// Standard C++ only, so that the Windows implementation builds with a bare
// cross compiler.
//
//   Windows  CreateMutexW(nullptr, TRUE, name), ReleaseMutex when this call
//            created it; a mutex that existed already is used only when its
//            owner is the current user (the token's user or its default owner
//            for new objects).
//   POSIX    a lock file "<name>.lock" in the per-user runtime folder of the
//            hand-off objects, kept open; a file another user made, a link or
//            anything that is not a plain file is refused.

#include <cstdint>
#include <string_view>

namespace platform {

class ServerMutex {
public:
    // Creates or opens the mutex. Throws SystemError when no handle can be
    // obtained or the existing object belongs to another user.
    explicit ServerMutex(std::string_view name);
    ~ServerMutex();
    ServerMutex(const ServerMutex&) = delete;
    ServerMutex& operator=(const ServerMutex&) = delete;

    // True when this object created the mutex (it did not exist before).
    bool createdByThisProcess() const noexcept { return created_; }

private:
    std::intptr_t handle_ = 0; // a HANDLE on Windows, a file descriptor on POSIX
    bool created_ = false;
};

} // namespace platform
