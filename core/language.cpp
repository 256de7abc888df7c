#include "language.h"

#include "logging.h"
#include "roots.h"
#include "settings.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

std::span<const Language> shippedLanguages() {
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
    const QString system = systemLocaleName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return isKnownLanguage(system) ? system : QStringLiteral("en");
}

TranslationDocument LoadTranslation() {
    if (TranslationDocument beside = OpenTranslation(QStringLiteral("translation.ini")))
        return beside;
    const QString language = effectiveLanguage(readLanguageSetting(), QLocale::system().name());
    if (language == u"en")
        return nullptr;
    // Only a plain code names a file: a setting cannot reach outside the folder.
    const bool plain = !language.isEmpty() && language.size() <= 8 &&
                       std::all_of(language.begin(), language.end(),
                                   [](QChar c) { return c >= u'a' && c <= u'z'; });
    const QString path = shippedTranslationPath(language);
    if (!plain || !QFile::exists(path)) {
        qCWarning(lcTranslation) << "no translation file for the language" << language
                                 << "; the windows show English";
        return nullptr;
    }
    qCDebug(lcTranslation) << "loading" << path;
    return std::make_shared<const IniDocument>(IniDocument::load(path));
}
