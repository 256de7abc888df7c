#pragma once
// Folder steps of the program start.

#include <QString>

// Creates, one level each and in this order, W = serverRoot "httpd/wwwroot",
// W "/Files" and W "/Files/temp", only when W does not exist. "httpd" itself is
// never created; a failed creation is ignored. An empty root works relative to
// the current folder.
void CreateServerFolders(const QString& serverRoot);
// Creates userFolder (open to the user only) and then userFolder "temp" when
// userFolder does not exist; when it does, only takes away the rights group
// and others had on it. The Documents folder above it is made when missing.
// Failures are ignored.
void CreateUserFolderAtStart(const QString& userFolder);
// The folders the cabinet window makes when it is created: userFolder (open to
// the user only), then "fax", "temp" and "address" below it, each only when
// missing. True when
// "address" was made now (the caller then writes the seed address book).
bool CreateCabinetFolders(const QString& userFolder);
