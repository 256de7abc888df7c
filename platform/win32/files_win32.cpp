// Ownership and private folders on Windows (see platform.h).

#include "platform.h"

#include "win32util.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <memory>
#include <vector>

namespace platform {

namespace win32 {

namespace {

// Answers whether files and folders belong to the current user, and creates, checks, flushes and
// deletes them. Ownership questions end in isCurrentUser, which compares an owner's SID with two
// SIDs from the process token; fileOwnedByCurrentUser reads the owner of a path and passes it
// there. makePrivateFolder accepts a name that exists already, so checkPrivateFolder is what tells
// whether the result is a real folder of this user. System failures throw, except that homeFolder
// gives an empty path, ownedByCurrentUser says false and removeOwnFile returns the reason as text.
struct HandleCloser {
    void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};

// One piece of the calling process's token (TokenUser, TokenOwner).
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    // The first call has no buffer and is expected to fail; it is made for the length it stores in
    // size.
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size))
        throwLastError();
    return buffer;
}

} // namespace

bool isCurrentUser(PSID owner) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        throwLastError();
    // The token handle must be closed, also when one of the reads below throws.
    const std::unique_ptr<void, HandleCloser> token(rawToken);
    const auto user = tokenInformation(rawToken, TokenUser);
    // New objects may be owned by a group instead of the user: for an elevated administrator the
    // default owner can be the Administrators group. Without this second SID the user's own files
    // would look foreign.
    const auto defaultOwner = tokenInformation(rawToken, TokenOwner);
    // Both SIDs point into the two buffers above, which therefore have to live until the
    // comparison is done.
    const PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const PSID ownerSid = reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner;
    return ::EqualSid(owner, userSid) || ::EqualSid(owner, ownerSid);
}

} // namespace win32

namespace {

// True when the file's recorded owner is the current user. A file system that
// keeps no owner (FAT, or Wine for some files) passes: it has no other owner.
// Throws SystemError when the owner cannot be read.
bool fileOwnedByCurrentUser(const std::filesystem::path& path) {
    std::wstring name = path.wstring();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc =
        ::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor);
    // This function returns its error code directly, so the text is made from rc and not from
    // GetLastError.
    if (rc != ERROR_SUCCESS)
        throw SystemError(win32::errorText(rc));
    // owner points into the descriptor, so the memory may go only after isCurrentUser has read it.
    const std::unique_ptr<void, decltype(&::LocalFree)> freeDescriptor(descriptor, &::LocalFree);
    return !owner || win32::isCurrentUser(owner);
}

} // namespace

// An empty result means the profile folder is unknown. Test for it before appending a name, or the
// path becomes relative to the current directory.
std::filesystem::path homeFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return std::filesystem::path(buffer);
}

// An owner that cannot be read counts as not owned here, whereas checkPrivateFolder lets the same
// failure out as an exception.
bool ownedByCurrentUser(const std::filesystem::path& path) noexcept {
    try {
        return fileOwnedByCurrentUser(path);
    } catch (...) {
        return false;
    }
}

void makePrivateFolder(const std::filesystem::path& path) {
    // ERROR_ALREADY_EXISTS is also reported when the name belongs to a plain file, so success does
    // not prove that a folder is there.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        win32::throwLastError();
}

PrivateFolderCheck checkPrivateFolder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        win32::throwLastError();
    PrivateFolderCheck check;
    // A junction carries the directory bit as well as the reparse bit, so testing the first alone
    // would accept it. The attributes are those of the link itself, not of its target.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        check.verdict = PrivateFolderCheck::Verdict::NotAFolder;
    else if (!fileOwnedByCurrentUser(path))
        check.verdict = PrivateFolderCheck::Verdict::OtherOwner;
    else
        check.verdict = PrivateFolderCheck::Verdict::Private;
    return check;
}

int createNewFile(const std::filesystem::path& path, bool ownerOnly) {
    // CREATE_NEW fails on any existing name, a link (reparse point) included.
    // The rights come from the folder; a file of the user's profile is the user's.
    (void)ownerOnly;
    // Share mode 0 keeps others from opening the file until the descriptor is closed.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        win32::throwLastError();
    // On success the descriptor owns the handle, and closing the descriptor closes both. Binary
    // mode keeps line ends from being translated.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        throw SystemError("Cannot open the new file " + path.string());
    }
    return fd;
}

void syncFile(int descriptor) {
    // _commit sees what was written to the descriptor; data still held in a stdio buffer must be
    // flushed before.
    if (::_commit(descriptor) != 0)
        throw SystemError("Cannot write the file to the disk");
}

std::string removeOwnFile(const std::filesystem::path& folder, const std::string& name) {
    // The colon is refused along with the separators because "C:x" names a drive and "a.txt:s" a
    // stream of another file.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string::npos)
        return "not a name inside the folder";
    const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "the folder is a link or no folder";
    const std::filesystem::path path = folder / std::filesystem::u8path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return win32::errorText(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a link";
    // An unreadable owner ends here too, since ownedByCurrentUser turns that failure into false.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !ownedByCurrentUser(path))
        return "not a file of this user";
    if (!::DeleteFileW(path.c_str()))
        return win32::errorText(::GetLastError());
    // The empty text is the sign of success.
    return {};
}

} // namespace platform
