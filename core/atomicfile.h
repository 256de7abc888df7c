#pragma once
// The one atomic writer: every file the program rewrites goes through it, so a
// crash or a full disk leaves the old file intact, never a truncated one.
//
// The temporary is a new file beside the target, created exclusively and never
// through a link (platform::createNewFile), then renamed over the target. A
// target whose name is a link is refused ("Unable to write to <path>", with the
// reason on the log): the writer never replaces the file a link leads to.

#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

// Who may read a file the writer replaces.
enum class FileAccess {
    Usual,     // a new file gets the usual rights (the umask's), a replaced one keeps its own
    OwnerOnly, // only its owner may read or write it (0600 on POSIX), whatever it had
};

// Both forms refuse a target that has no write permission bit (a file the user
// marked read-only) with AppError("Unable to write to <path>"), leaving it as it is.

// Replaces the file at path with data (write to a temporary, synced to the
// disk, then rename). Throws AppError("Unable to write to <path>") on failure.
void writeFileAtomically(const QString& path, QByteArrayView data,
                         FileAccess access = FileAccess::Usual);

// Replaces the file at path with what fill writes into the device it is given:
// a temporary file beside the target that can also be read back and seeked
// (libtiff reads its own directories while it writes a multi-page file). The
// target is replaced only when fill returns normally and every byte was written
// to the temporary without error; it is not synced to the disk before the
// rename (the other form syncs). An exception from fill leaves the old file and
// is passed on. Other failures throw AppError("Unable to write to <path>").
void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& fill);
