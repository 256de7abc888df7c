#pragma once
// The one BMP encoder: the cover page on its way to the fax converter, the
// cover templates written by tools/coverart, and test fixtures.

#include <QByteArray>
#include <QString>

class QImage;

// The image as a Windows bitmap file (BMP) in memory. Throws AppError when the
// image is empty or cannot be encoded.
QByteArray encodeBmp(const QImage& image);

// Writes the image as a BMP file, replacing path atomically. Throws AppError
// as encodeBmp, or "Unable to write to <path>".
void saveBmp(const QImage& image, const QString& path);
