#pragma once
// Applies the translation document to windows, by object name:
//   "<Window>.Caption", "<Window>.<Component>.Caption", ".Hint", ".lines[i]",
//   ".items[i]" in the section named after the window's objectName.

#include "inilang.h"

#include <QList>

class QObject;
class QWidget;

void TranslateForms(const QList<QWidget*>& windows, const IniDocument& document);

// One key of a window's section with the window's own text for it.
struct TranslationEntry {
    QString key;
    QString text;
};
// Every key TranslateForms reads for this window and would apply, with the text
// the window has now: the English set of a translation file, as windows are
// built. Only texts that are not empty count (an empty one has nothing to say).
// A window whose title comes from a setting (not a built-in text) carries the
// property kTitleFromSettings = true; its Caption is then left out.
QList<TranslationEntry> translationEntries(const QWidget& window);
inline constexpr const char* kTitleFromSettings = "faxdeskTitleFromSettings";
// Sets a component's caption-like text ("Caption") or tool tip ("Hint") when
// Value is not empty and the component has such a text; otherwise does nothing.
void SetTextProperty(QObject* component, const QString& propertyName, const QString& value);
// What every window does first when it is shown: load the translation afresh
// ("translation.ini" beside the program, else the chosen language's file; see
// core/language.h) into the current translation and apply it to the window.
void applyTranslationOnShow(QWidget* window);
