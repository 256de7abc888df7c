#pragma once
// The one 8-bit codec of the program: QString (UTF-16) to and from the system's
// 8-bit code page (see platform::setAnsiCodePage to select another one).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Encodes text in the 8-bit code page; characters the code page lacks become '?'.
QByteArray toAnsi(QStringView text);
// Encodes text and cuts the result to at most maxBytes bytes without splitting
// a character (a multi-byte character that does not fit is left out whole).
QByteArray toAnsiCut(QStringView text, qsizetype maxBytes);
// Decodes 8-bit code page bytes.
QString fromAnsi(QByteArrayView bytes);
// Cuts text to at most maxUnits UTF-16 code units without splitting a surrogate pair.
QString cutText(const QString& text, qsizetype maxUnits);
