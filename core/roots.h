#pragma once
// The three path roots every file path is built from. Each ends with '/'.
//  ProgramFolder: the folder of the running executable (installation data).
//  UserFolder:    the user's Documents folder + "Telvanta/" (per-user data).
//  ServerRoot:    the shared fax-server installation root, from
//                 ProgramFolder "path.ini" [ini] path; default platform::defaultServerRoot().

#include <QString>

inline constexpr const char* kProductFolderName = "Telvanta";

const QString& ProgramFolder();
const QString& UserFolder();
const QString& ServerRoot();

// Computes the roots from the executable's path, the Documents folder and
// path.ini. Called once at start; later calls recompute.
void initRoots(const QString& executablePath);
// Sets the roots directly (tests). Each is given its trailing '/' when missing.
void setRoots(const QString& programFolder, const QString& userFolder, const QString& serverRoot);
// Reads the server root from a path.ini file (missing file or key: the default;
// an empty value: an empty root).
QString readServerRoot(const QString& pathIniFile);
// Appends '/' unless the text is empty or already ends with a separator.
QString withTrailingSeparator(const QString& folder);
