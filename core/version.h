#pragma once
// The version of faxdesk and its tools, from the project's version in CMake.

#include <QString>

QString faxdeskVersion();
