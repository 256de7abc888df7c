#pragma once
// Applies the translation document to windows, by object name:
//   "<Window>.Caption", "<Window>.<Component>.Caption", ".Hint", ".lines[i]",
//   ".items[i]" in the section named after the window's objectName.

#include "inilang.h"

#include <QList>

class QObject;
class QWidget;

void TranslateForms(const QList<QWidget*>& windows, const IniDocument& document);
// Sets a component's caption-like text ("Caption") or tool tip ("Hint") when
// Value is not empty and the component has such a text; otherwise does nothing.
void SetTextProperty(QObject* component, const QString& propertyName, const QString& value);
// What every window does first when it is shown: load "translation.ini" afresh
// into the current translation and apply it to the window.
void applyTranslationOnShow(QWidget* window);
