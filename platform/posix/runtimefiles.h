#pragma once
// The per-user runtime folder that holds the program's named objects on POSIX
// (the hand-off objects and the server mutexes), and the one way to open a file
// in it. Shared by the POSIX files of the platform layer only.

#include <string>
#include <string_view>

namespace platform::posix {

// The path of a named object: a file named after it in $XDG_RUNTIME_DIR/faxdesk
// when the runtime folder is set and private, else in <home>/.cache/faxdesk/run
// (home as homeFolder() finds it). The folder is made when missing and must be
// a folder of this user that nobody else can enter. A separator in the name
// stays inside the folder. Throws SystemError.
std::string objectPath(std::string_view name);

// Opens (creating when missing, mode 0600) a regular file of this user, never
// following a link: a file another user made, or anything that is not a plain
// file, is refused. Returns the descriptor (close-on-exec). Throws SystemError.
int openOwnFile(const std::string& path);

} // namespace platform::posix
