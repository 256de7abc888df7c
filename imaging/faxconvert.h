#pragma once
// Fax image operations: conversion of any image into fax form (every page one
// bit per pixel, CCITT Group 3 one-dimensional, fitted to 1728 pixels wide),
// and (tiffpages.h) page counting and page extraction of TIFF files.
//
// The conversions work page by page and row by row: the first page's size
// fixes the box every page is fitted into, then each page is decoded,
// resampled and encoded in one pass, so memory stays about a few rows (plus
// libtiff's strip buffers) whatever the page count.
//
// The conversions come in two forms. convertToFaxFile and convertToFaxImage
// throw AppError (class EFaxImageError) with the reason: callers that must act
// on a failure (the send exchange, the command-line tools) use them.
// ConvertFaxFile and ConvertFaxStream are thin wrappers for the print-job
// intake: a failure leaves an error report (WriteErrorReport) and returns false.

#include "imaging/tiffpages.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class QIODevice;

// The fax line width every converted page is fitted to.
inline constexpr int kFaxWidth = 1728;

// Converts an image file (a multi-page TIFF, or any format QImageReader reads;
// recognised by content) into a fax image at target, which is replaced only
// when the whole conversion succeeded. Resampling keeps thin black strokes.
// Throws AppError with the reason; the target is then left as it was.
void convertToFaxFile(const QString& source, const QString& target);
// convertToFaxFile; a failure is reported (an error report) and gives false.
bool ConvertFaxFile(const QString& SourceFile, const QString& TargetFile);
// The same, looking at stop after every page and giving up once it is set (a
// program that quits): false, no error report, the target left as it was.
bool ConvertFaxFileUntilStopped(const QString& SourceFile, const QString& TargetFile,
                                const std::atomic<bool>& stop);

// Converts an image held in memory (any format, recognised by content) into a
// fax TIFF: linear resampling, then a threshold to one bit. Throws AppError
// with the reason.
QByteArray convertToFaxImage(const QByteArray& image);
// convertToFaxImage from Source's current position, the fax TIFF written to
// Target at its current position, and only when the conversion succeeded. A
// failure is reported (an error report) and gives false.
bool ConvertFaxStream(QIODevice& Source, QIODevice& Target);
// The same on byte arrays: the fax TIFF is appended to Target.
bool ConvertFaxStream(const QByteArray& Source, QByteArray& Target);
