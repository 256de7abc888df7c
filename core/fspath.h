#pragma once
// The one conversion between QString paths and std::filesystem paths (the
// platform layer and libraries speak std::filesystem). On Windows the path is
// UTF-16 on both sides; elsewhere the file-system encoding is Qt's
// (QFile::encodeName), so a name Qt can open, the platform layer can open too.

#include <QString>

#include <filesystem>

std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);
