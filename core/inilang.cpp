/*
 * Offers one-call ini access and looks up interface texts in a shared translation document. The
 * ini routines load the file anew at each call, so nothing is cached between them. The current
 * translation is a shared pointer to a const document, and translationMutex guards reading and
 * replacing that pointer.
 */
#include "inilang.h"

#include "logging.h"
#include "roots.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

QString IniReadString(const QString& fileName, const QString& section, const QString& key) {
    return IniDocument::load(fileName).readString(section, key);
}

int IniReadInteger(const QString& fileName, const QString& section, const QString& key) {
    return IniDocument::load(fileName).readInteger(section, key, 0);
}

void IniWriteString(const QString& fileName, const QString& section, const QString& key,
                    const QString& value) {
    IniDocument doc = IniDocument::loadForRewrite(fileName);
    doc.setValue(section, key, value);
    doc.save(fileName);
}

void IniWriteInteger(const QString& fileName, const QString& section, const QString& key,
                     int value) {
    IniWriteString(fileName, section, key, QString::number(value));
}

namespace {
QMutex translationMutex;
TranslationDocument currentTranslation;
} // namespace

TranslationDocument OpenTranslation(const QString& fileName) {
    const QString path = ProgramFolder() + fileName;
    if (!QFile::exists(path))
        return nullptr;
    qCDebug(lcTranslation) << "loading" << path;
    // load gives an empty document for a file that cannot be read, so the result is not null here
    // and the lookups fall back to their default texts.
    return std::make_shared<const IniDocument>(IniDocument::load(path));
}

TranslationDocument CurrentTranslation() {
    QMutexLocker lock(&translationMutex);
    return currentTranslation;
}

void SetCurrentTranslation(TranslationDocument document) {
    QMutexLocker lock(&translationMutex);
    currentTranslation = std::move(document);
}

QString TranslatedMessage(const QString& defaultText, const QString& key) {
    // The local copy of the shared pointer keeps the document alive through the lookup, even if
    // another thread replaces the current one meanwhile. The lock is held only while the pointer
    // is copied.
    const TranslationDocument doc = CurrentTranslation();
    if (!doc)
        return defaultText;
    QString value = doc->readString(u"Misc", key);
    if (value.isEmpty())
        return defaultText;
    static const QString marker = QStringLiteral("*|*");
    if (!value.contains(marker))
        return value;
    const QStringList pieces = value.split(marker);
    QString result;
    // Joins the pieces except the last, which the return statement adds: "a*|*b*|*c" splits into
    // three, the loop builds "a CR LF b", and the return appends CR LF and "c".
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        if (result.isEmpty())
            result = pieces[i];
        else
            result += QStringLiteral("\r\n") + pieces[i];
    }
    return result + QStringLiteral("\r\n") + pieces.last();
}

QString TranslatedMessage(const MessageKey& message) {
    return TranslatedMessage(QString::fromUtf8(message.defaultText),
                             QString::fromUtf8(message.key));
}

QString fileFilter(std::initializer_list<FileKind> kinds) {
    QStringList parts;
    for (const FileKind& kind : kinds)
        parts.append(TranslatedMessage(kind.name) + QStringLiteral(" (") +
                     QString::fromLatin1(kind.patterns) + u')');
    return parts.join(QStringLiteral(";;"));
}
