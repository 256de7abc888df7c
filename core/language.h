#pragma once
// The language of the interface. The program is built in English; the German,
// French and Spanish translation files ship with it, ProgramFolder
// "translations/<code>.ini", in the format of "translation.ini". The user picks
// one in Settings ([SETT] LANGUAGE of the user settings file: a code, or empty
// for the system's language). A "translation.ini" beside the program wins over
// the choice.

#include "inilang.h"

#include <QString>
#include <span>

struct Language {
    const char* code;       // the file's name and the setting's value
    const char* nativeName; // as the language calls itself
};

// English first (built in, no file), then the shipped translations.
inline constexpr Language kLanguages[] = {
    {"en", "English"}, {"de", "Deutsch"}, {"fr", "Fran\u00e7ais"}, {"es", "Espa\u00f1ol"}};

// The languages that ship a translation file (every one but English).
std::span<const Language> shippedLanguages();
bool isKnownLanguage(const QString& code);
// ProgramFolder "translations/<code>.ini".
QString shippedTranslationPath(const QString& code);

// The language a setting means: the setting when it names a language; for an
// empty setting the system locale's language (e.g. "de_AT" gives "de") when a
// translation of it ships, else English. An unknown code stays as it is (its
// file is missing, and the program says so in the log and shows English).
QString effectiveLanguage(const QString& setting, const QString& systemLocaleName);

// The translation the windows and messages use now: "translation.ini" beside
// the program when it exists; else the shipped file of the language the user
// settings choose (with the system's locale); null for English, or when that
// file is missing (logged under faxdesk.translation).
TranslationDocument LoadTranslation();

// The language the user settings choose now (effectiveLanguage of the setting
// and the system's locale).
QString chosenLanguage();

// Makes LoadTranslation's document the current one and puts Qt's own texts
// (the buttons of message boxes, the file dialog's labels) in the chosen
// language: Qt's "qtbase_<code>.qm" from Qt's translations folder, swapped
// only when the language changes; English, or a missing file (logged), leaves
// Qt's English. Called at start and at every window show, on the main thread.
void ApplyLanguage();
