#pragma once
// The country list beside the executable: one line a country, "Name - code",
// shared by the Send Fax dialog and the address book.

#include <QString>
#include <QStringList>
#include <optional>

// The country list file beside the executable.
QString countryListPath();
// The largest country list read (two hundred countries take a few KiB).
inline constexpr qint64 kMaxCountryListBytes = qint64(1) * 1024 * 1024;
// Reads a country list (lines in file order); nullopt when the file cannot be
// read. Throws AppError when it is larger than kMaxCountryListBytes.
std::optional<QStringList> loadCountryList(const QString& path = countryListPath());

// The country code of a country list line: the text after the first " - ", at
// most 1000 characters; a line without " - " gives its text from the third
// character on. The other-country rule is not applied here.
QString getCountryCode(const QString& item);
