/*
 * Encodes the image fully in memory before the atomic file write starts, so a failed encoding
 * leaves the target file untouched.
 */
#include "bmpimage.h"

#include "atomicfile.h"
#include "errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

QByteArray encodeBmp(const QImage& image) {
    if (image.isNull())
        throw AppError(QStringLiteral("Cannot encode an empty image as a bitmap"),
                       "EInvalidGraphic");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "BMP");
    // The signature is checked as well as the writer's result, so bytes that do not begin with BM
    // are never returned.
    if (!writer.write(image) || !bytes.startsWith("BM"))
        throw AppError(
            QStringLiteral("Cannot encode the image as a bitmap: %1").arg(writer.errorString()),
            "EInvalidGraphic");
    return bytes;
}

void saveBmp(const QImage& image, const QString& path) {
    writeFileAtomically(path, encodeBmp(image));
}
