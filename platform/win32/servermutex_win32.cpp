// The server mutexes on Windows: named mutexes in the session's namespace (see
// servermutex.h).

#include "servermutex.h"

#include "win32util.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// One piece of the calling process's token (TokenUser, TokenOwner).
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size))
        win32::throwLastError();
    return buffer;
}

// True when the object's owner is the current user: the token's user, or the
// owner the token gives to the objects it creates (the Administrators group for
// an elevated administrator). Throws SystemError when either cannot be read.
bool ownedByCurrentUser(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS)
        throw SystemError("Cannot read the owner of the server mutex: " + win32::errorText(rc));
    const std::unique_ptr<void, decltype(&::LocalFree)> freeDescriptor(descriptor, &::LocalFree);
    if (!owner)
        return true; // no owner is kept (Wine, for objects made without a descriptor);
                     // Windows always records one

    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        win32::throwLastError();
    const UniqueHandle token(rawToken);
    const auto user = tokenInformation(rawToken, TokenUser);
    const auto defaultOwner = tokenInformation(rawToken, TokenOwner);
    const PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const PSID ownerSid = reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner;
    return ::EqualSid(owner, userSid) || ::EqualSid(owner, ownerSid);
}

} // namespace

ServerMutex::ServerMutex(std::string_view name) {
    HANDLE handle = ::CreateMutexW(nullptr, TRUE, win32::widen(name).c_str());
    if (!handle)
        win32::throwLastError();
    UniqueHandle owned(handle);
    created_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (created_) {
        // Ownership was granted with the new mutex: give it back at once.
        ::ReleaseMutex(handle);
    } else if (!ownedByCurrentUser(handle)) {
        throw SystemError("The server mutex \"" + std::string(name) +
                          "\" was created by another user");
    }
    handle_ = reinterpret_cast<std::intptr_t>(owned.release());
}

ServerMutex::~ServerMutex() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace platform
