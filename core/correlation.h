#pragma once
// Correlation identifiers: 32 upper-case hexadecimal digits that key a fax
// record and name the job's files in UserFolder "temp/".

#include <QString>
#include <QStringView>
#include <optional>

// A new identifier: a new UUID without braces or dashes, upper case.
QString newCorrelation();

// True for exactly 32 hexadecimal digits: the only correlations that may name a file.
bool isValidCorrelation(QStringView correlation);

// The files a job keeps in UserFolder "temp/".
// <correlation>.TIF, <correlation>.cvp, and <correlation>-cover.TIF: the cover
// page in fax form as it was sent (kept for the delivery report).
enum class JobFile { Image, CoverNote, CoverPage };

// UserFolder "temp/" + correlation + ".TIF", ".cvp" or "-cover.TIF"; nullopt for a correlation
// that is not 32 hexadecimal digits, so a value read from the record file can
// never name a file outside the temp folder.
std::optional<QString> jobFilePath(QStringView correlation, JobFile kind);
