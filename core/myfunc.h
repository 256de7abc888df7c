#pragma once
// Small text helpers shared by the sending and contacts models.

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

// The ten ASCII digits: what every number field of the program may hold.
inline constexpr QLatin1StringView kDigits{"0123456789"};

// True when every character of text is one of the characters of allowed,
// comparing whole characters (a surrogate pair is one character); true for an
// empty text.
bool ContainsOnly(QStringView text, QStringView allowed);
bool ContainsOnly(QStringView text, QLatin1StringView allowed);

// The text with every space (U+0020) removed.
QString removeSpaces(const QString& text);
