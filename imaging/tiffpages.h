#pragma once
// Page counting and page extraction of TIFF files, without decoding a pixel.
// A library of its own (faxdesk_tiffpages, with libtiff on a QIODevice) so that
// the fax image operations and the print path count pages the same way.

#include <QString>

// Pages declaring a side longer than this, or more pixels than kMaxPagePixels,
// are refused before anything is allocated for them.
inline constexpr quint32 kMaxPageSide = 65535;
inline constexpr quint64 kMaxPagePixels = quint64(1) << 28; // 268 M pixels: A4 at 1200 dpi fits

// Number of pages (directories) of a TIFF file, without decoding pixels; at
// least 1. Throws AppError for anything that is not a readable TIFF: a missing,
// empty or unreadable file, a file that is not a TIFF, a damaged directory
// chain, a page whose image data lies outside the file (a truncated file).
int CountTiffPages(const QString& FileName);

// Writes into TargetFile a TIFF holding only page Index (from 0) of SourceFile
// by raw copy, as libtiff's tiffsplit does: the same byte order, the page's
// tags and its coded strips (or tiles) copied as they are, never decoded. The
// target is replaced atomically. Throws AppError when the source is not a
// readable TIFF (as CountTiffPages), has no page Index, or the target cannot
// be written; the target is then left as it was.
void ExtractTiffPage(const QString& SourceFile, const QString& TargetFile, int Index);
