/*
 * Converts paths between QString and std::filesystem::path. The path's native character type picks
 * the branch at compile time: wide text for wchar_t, Qt's file-name encoding otherwise.
 */
#include "fspath.h"

#include <QFile>

std::filesystem::path toFsPath(const QString& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>)
        return std::filesystem::path(path.toStdWString());
    else
        return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromFsPath(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>)
        return QString::fromStdWString(path.wstring());
    else
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
