#pragma once
// The operating-system layer: one interface, an implementation per system
// (posix/ and win32/). The interface uses only the C++ standard library so the
// Windows implementation builds with a bare cross compiler.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A failure reported by the operating system, carrying the system's own text.
class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Folders and files -----------------------------------------------------

// The current user's Documents folder, without a trailing separator; empty when
// it cannot be determined.
std::filesystem::path documentsFolder();

// The server installation root when the program's path.ini names none: drive D
// on Windows ("d:/faxsrv"), its stand-in "/srv/faxsrv" on POSIX.
std::filesystem::path defaultServerRoot();

// The full path of the running executable.
std::filesystem::path executablePath();

// The program's arguments after its name, as paths: the bytes of argv on
// POSIX; on Windows the UTF-16 command line (argv holds the ANSI code page's
// rendering there, which loses any character outside it).
std::vector<std::filesystem::path> commandLineArguments(int argc, char** argv);

// The address at which the executable or library holding `address` is loaded
// (to give code addresses as offsets inside their module); 0 when unknown.
std::uintptr_t moduleBaseOf(const void* address) noexcept;

// The current user's home folder: $HOME when it is an absolute path, else the
// user database's entry (POSIX); the user's profile folder (Windows). Empty when
// it cannot be determined.
std::filesystem::path homeFolder();

// True when the file or folder at `path` (a link is followed) belongs to the
// current user; false when it belongs to someone else or cannot be examined.
// On Windows the owner may also be the one the user's token gives to the
// objects it creates (the Administrators group for an elevated administrator).
bool ownedByCurrentUser(const std::filesystem::path& path) noexcept;

// Creates one folder level that only the current user can enter (mode 0700 on
// POSIX; on Windows it inherits the rights of its parent) when it is missing;
// an existing one is left alone. Throws SystemError with the system's reason.
void makePrivateFolder(const std::filesystem::path& path);

// What a look at a folder that must be private to the current user found.
struct PrivateFolderCheck {
    enum class Verdict {
        Private,      // a folder of this user that nobody else can enter
        NotAFolder,   // a file, a device, or a link (a link is never followed)
        OtherOwner,   // belongs to another user
        OpenToOthers, // group or others have rights (POSIX mode bits)
    };
    Verdict verdict = Verdict::NotAFolder;
    unsigned permissions = 0; // POSIX mode bits (07777); 0 on Windows
};
// Looks at `path` without following a link. On Windows the rights are not
// inspected: a folder under the user's profile has the profile's private
// rights, so a folder of this user that is not a link passes. Throws
// SystemError when the path cannot be examined (missing, no rights).
PrivateFolderCheck checkPrivateFolder(const std::filesystem::path& path);

// Creates a new empty file with the given name prefix in the system's temporary
// folder and returns its path. Throws SystemError.
std::filesystem::path createTempFile(std::string_view prefix);

// True where a program of the user's session can always show a window without
// naming a display: Windows, whose desktop belongs to the system. False on
// POSIX, where the environment names the X11 or Wayland display (or none).
bool desktopAlwaysPresent() noexcept;

// True where print jobs reach the program only through its own print spool
// (POSIX: faxdesk-print and the CUPS backend), so the intake deletes only the
// spool's files. False on Windows, where the fax printer driver writes its
// info file and image into a folder of its own choosing and the intake deletes
// that pair once the image is converted.
bool hasPrintSpool() noexcept;

// Creates a new file at `path` and opens it for reading and writing, only when
// nothing stands at that name: an existing file and a link (also one that
// leads nowhere) fail, so nothing is ever written through a name someone else
// planted. Mode 0600 when `ownerOnly`, else 0666 less the umask (on Windows the
// rights the folder passes on). Returns a C runtime descriptor that a started
// program does not inherit. Throws SystemError with the system's reason.
int createNewFile(const std::filesystem::path& path, bool ownerOnly);

// Writes the data of an open file (a descriptor of createNewFile) to the disk.
// Throws SystemError.
void syncFile(int descriptor);

// Removes the regular file `name` of the current user from `folder`, following
// no link: the folder is opened as it is (a link there is refused), the file is
// opened without following a link, and its name is removed only while it still
// names that file (device and inode compared). Returns an empty text when
// removed, else why not (a link, not a file of this user, gone, the system's
// reason). `name` is one name inside the folder, never a path. On Windows a
// link (reparse point) is refused the same way and the file is then deleted.
std::string removeOwnFile(const std::filesystem::path& folder, const std::string& name);

// ---- Worker threads ------------------------------------------------------------

// Called first in main, before any worker thread runs Qt code. mingw-w64's
// runtime may free a thread's thread_local storage before it runs the
// destructors of the thread_local objects kept there, so a destructor of that
// kind reads freed memory when its thread ends, and now and then crashes the
// program. The one such object Qt keeps on threads other than the window's is
// the regular-expression engine's JIT stack: on Windows this turns the JIT off
// (QT_ENABLE_REGEXP_JIT=0, unless the environment already says otherwise), so
// no destructor is left to run. Nothing to do on POSIX.
void prepareWorkerThreads() noexcept;

// ---- Published program location -------------------------------------------

// Key and value name under which the program publishes its location for the
// printer driver (a registry value on Windows, a per-user file elsewhere).
inline constexpr std::string_view kPublishKey = "SOFTWARE\\Telvanta\\Application\\Dodaderizozuv";
inline constexpr std::string_view kPublishValueName = "Executable File";

// Writes the published location; every failure is ignored.
void publishExecutablePath(const std::filesystem::path& executable) noexcept;
// Reads the published location back; nullopt when there is none.
std::optional<std::filesystem::path> publishedExecutablePath();

// ---- Per-user data protection -----------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Protects data so that only the same user on the same machine can read it
// back. Throws SystemError. On POSIX the key lives in the desktop's Secret
// Service when a keyring answers on the session bus that DBUS_SESSION_BUS_ADDRESS
// names, else in a key file of the user's configuration folder.
Bytes protectData(const Bytes& plain);
// Reverses protectData; nullopt when the data cannot be unprotected (another
// user's, damaged, or not protected at all).
std::optional<Bytes> unprotectData(const Bytes& protectedData);

// ---- The system's 8-bit code page -------------------------------------------

// Converts UTF-16 to the 8-bit code page; a character the code page lacks
// becomes '?'.
std::string ansiEncode(std::u16string_view text);
// Converts 8-bit code page text to UTF-16; a byte sequence that is not valid
// in the code page becomes U+FFFD.
std::u16string ansiDecode(std::string_view bytes);
// Selects another code page by name (an iconv name such as "ISO-8859-1" or
// "CP1252" on POSIX; "CP1252" or "1252" on Windows). An empty name restores the
// system's own. Throws SystemError for a name the system does not know.
void setAnsiCodePage(const std::string& name);
// The name of the code page in use.
std::string ansiCodePageName();

// ---- Global atom table --------------------------------------------------------

// The table counts references: adding a text it holds returns the same number
// and raises the count; deleting lowers it, and the entry goes at zero. Texts
// are compared without case (ASCII letters on POSIX), as the system table does.

// Registers a text and returns its atom number; 0 when the table refuses it
// (empty, longer than 255 characters, or the table is full).
std::uint16_t globalAddAtom(std::u16string_view text) noexcept;
// Drops one reference to an atom; false when the table holds no such atom.
bool globalDeleteAtom(std::uint16_t atom) noexcept;
// The number of a registered text; 0 when the table does not hold it.
std::uint16_t globalFindAtom(std::u16string_view text) noexcept;

} // namespace platform
