#pragma once
// The one folder helper: every folder the program makes is made here.
// Folders are made one level at a time and a failed creation is ignored (it is
// logged on faxdesk.startup); the file operations that follow fail where they
// need the folder.

#include <QString>

// Makes one folder level (its parent must exist). True when it was made now;
// false when it existed already or could not be made.
bool makeFolder(const QString& path);
// Makes one folder level when no folder stands at path. True when it was made now.
bool makeFolderIfMissing(const QString& path);
// Makes a folder and every missing folder above it (the error report folder,
// the Documents folder of a fresh POSIX account). True when it exists afterwards.
bool makeFolderPath(const QString& path);
// Makes the user's own folder (one level) so that only the user can enter it,
// and narrows an existing folder of the user that group or others could enter
// to the user alone: it holds the credentials, the address book and the faxes.
// A link is left as it is. (On Windows the profile's rights already keep
// others out of the Documents folder; a new folder inherits them.) True when
// the folder was made now.
bool makeUserOnlyFolder(const QString& path);
