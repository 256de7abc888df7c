/*
 * Lets libtiff read and write through a QIODevice and turns its failures into AppError. The handle
 * calls back into the dev functions for its I/O and into the error handler for its messages, which
 * land in the caller's TiffDiagnostics until failTiff appends the last one to an exception. The
 * handle keeps plain pointers to both the device and the diagnostics, so both must outlive it.
 */
#include "imaging/tiffdevice.h"

#include "errors.h"
#include "imaging/tiffpages.h"

#include <QIODevice>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace faximage {
namespace {

// Each message replaces the one before, cut to 511 characters, so lastError holds the latest error
// only.
int tiffErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (auto* diag = static_cast<TiffDiagnostics*>(user)) {
        diag->lastError = QString::fromLocal8Bit(text);
        if (module && *module)
            diag->lastError =
                QString::fromLocal8Bit(module) + QStringLiteral(": ") + diag->lastError;
    }
    return 1; // handled: nothing reaches the global handler
}

int tiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// These handlers are process-wide in libtiff, hence once for all threads.
void silenceGlobalTiffHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

tmsize_t devRead(thandle_t h, void* buf, tmsize_t size) {
    return static_cast<tmsize_t>(static_cast<QIODevice*>(h)->read(static_cast<char*>(buf), size));
}
tmsize_t devWrite(thandle_t h, void* buf, tmsize_t size) {
    return static_cast<tmsize_t>(
        static_cast<QIODevice*>(h)->write(static_cast<const char*>(buf), size));
}
toff_t devSeek(thandle_t h, toff_t off, int whence) {
    auto* dev = static_cast<QIODevice*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = dev->pos();
    else if (whence == SEEK_END)
        base = dev->size();
    const qint64 target = base + static_cast<qint64>(off);
    // Only a writable device may be positioned past its end: with 100 bytes read-only, 100 is
    // accepted and 101 gives -1.
    if (target < 0 || (target > dev->size() && !dev->isWritable()) || !dev->seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}
// Closing the TIFF leaves the device open, because it belongs to the caller.
int devClose(thandle_t) {
    return 0;
}
toff_t devSize(thandle_t h) {
    return static_cast<toff_t>(static_cast<QIODevice*>(h)->size());
}
// 0 means not mapped, so libtiff falls back to devRead and devSeek.
int devMap(thandle_t, void**, toff_t*) {
    return 0;
}
void devUnmap(thandle_t, void*, toff_t) {}

// Largest single allocation libtiff may make for one of our handles.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t(256) * 1024 * 1024;

} // namespace

TiffPtr openTiff(QIODevice& dev, const char* mode, TiffDiagnostics& diag, const QString& name) {
    silenceGlobalTiffHandlers();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffErrorHandler, &diag);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarningHandler, nullptr);
    const QByteArray n = name.toLocal8Bit();
    TIFF* t = TIFFClientOpenExt(n.constData(), mode, &dev, devRead, devWrite, devSeek, devClose,
                                devSize, devMap, devUnmap, opts);
    // The handle has taken over the settings by now, so the options go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(opts);
    return TiffPtr(t);
}

[[noreturn]] void fail(const QString& message) {
    throw AppError(message, "EFaxImageError");
}

[[noreturn]] void failTiff(const TiffDiagnostics& diag, const QString& what) {
    fail(diag.lastError.isEmpty() ? what : what + QStringLiteral(": ") + diag.lastError);
}

bool looksLikeTiff(const QByteArray& head) {
    // QByteArrayLiteral keeps the embedded zero byte, where a plain C string would end at it.
    return head.size() >= 4 && (head.startsWith(QByteArrayLiteral("II*\0")) ||
                                head.startsWith(QByteArrayLiteral("MM\0*")) ||
                                head.startsWith(QByteArrayLiteral("II+\0")) ||
                                head.startsWith(QByteArrayLiteral("MM\0+")));
}

void checkPageSize(quint64 w, quint64 h) {
    if (w == 0 || h == 0)
        fail(QStringLiteral("The image is empty"));
    // Sides are tested first, so w * h is only computed from values up to 65535 and cannot
    // overflow. 16384 x 16384 is exactly the pixel limit and passes.
    if (w > kMaxPageSide || h > kMaxPageSide || w * h > kMaxPagePixels)
        fail(QStringLiteral("The image is too large (%1 x %2 pixels)").arg(w).arg(h));
}

} // namespace faximage
