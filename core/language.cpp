/*
 * Settles which language the interface uses, loads the program's own texts for it and brings Qt's
 * texts into line. ApplyLanguage drives both halves: LoadTranslation supplies the document, then
 * followLanguageInQt swaps the Qt translator. A "translation.ini" beside the program replaces the
 * choice only for the program's texts; Qt's still follow chosenLanguage. The installed Qt language
 * is kept between calls in unguarded statics, hence the single thread.
 */
#include "language.h"

#include "logging.h"
#include "roots.h"
#include "settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>

std::span<const Language> shippedLanguages() {
    // Relies on English being the first entry of kLanguages.
    return std::span<const Language>(kLanguages).subspan(1);
}

bool isKnownLanguage(const QString& code) {
    for (const Language& l : kLanguages)
        if (code == QLatin1StringView(l.code))
            return true;
    return false;
}

QString shippedTranslationPath(const QString& code) {
    return ProgramFolder() + QStringLiteral("translations/") + code + QStringLiteral(".ini");
}

QString effectiveLanguage(const QString& setting, const QString& systemLocaleName) {
    if (!setting.isEmpty())
        return setting;
    // Keeps the part before the first underscore or hyphen: "fr_CA" gives "fr", while "pt_BR"
    // gives "pt", which is not in kLanguages and so becomes "en".
    const QString system = systemLocaleName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return isKnownLanguage(system) ? system : QStringLiteral("en");
}

QString chosenLanguage() {
    return effectiveLanguage(readLanguageSetting(), QLocale::system().name());
}

TranslationDocument LoadTranslation() {
    if (TranslationDocument beside = OpenTranslation(QStringLiteral("translation.ini")))
        return beside;
    const QString language = chosenLanguage();
    if (language == u"en")
        return nullptr;
    // Only a plain code names a file: a setting cannot reach outside the folder.
    const bool plain = !language.isEmpty() && language.size() <= 8 &&
                       std::all_of(language.begin(), language.end(),
                                   [](QChar c) { return c >= u'a' && c <= u'z'; });
    const QString path = shippedTranslationPath(language);
    // The plain test comes first, so a setting such as "pt_BR" (capitals and an underscore) is
    // never looked up on disk.
    if (!plain || !QFile::exists(path)) {
        qCWarning(lcTranslation) << "no translation file for the language" << language
                                 << "; the windows show English";
        return nullptr;
    }
    qCDebug(lcTranslation) << "loading" << path;
    return std::make_shared<const IniDocument>(IniDocument::load(path));
}

namespace {

// Qt's own texts in one language; replaced when the language changes.
void followLanguageInQt(const QString& language) {
    static QString installed = QStringLiteral("en");
    static std::unique_ptr<QTranslator> translator;
    if (language == installed)
        return;
    // Recorded before the load, so a missing Qt file is reported once per language change and not
    // at every call; nor is it tried again until the language changes.
    installed = language;
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    if (language == u"en")
        return;
    // Qt's translations folder, else the program's own (where a Windows
    // installation would put them, beside the shipped translation files).
    const QString file = QStringLiteral("qtbase_") + language;
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto next = std::make_unique<QTranslator>();
    if (!next->load(file, qtFolder) &&
        !next->load(file, ProgramFolder() + QStringLiteral("translations"))) {
        qCWarning(lcTranslation) << "no Qt translation" << file << "in" << qtFolder << "or"
                                 << ProgramFolder() + QStringLiteral("translations")
                                 << "; Qt's own buttons and dialogs show English";
        return;
    }
    // Qt does not take ownership, so the static pointer has to keep the translator alive while it
    // is installed.
    QCoreApplication::installTranslator(next.get());
    translator = std::move(next);
}

} // namespace

void ApplyLanguage() {
    SetCurrentTranslation(LoadTranslation());
    if (QCoreApplication::instance())
        followLanguageInQt(chosenLanguage());
}
