#pragma once
// The CUPS printer "Fax": a queue on the faxdesk backend (device URI faxdesk:/)
// with our PPD, which has CUPS turn every document into PDF for the backend.
// The queue is not shared with the network. Both calls need root (lpadmin);
// CUPS_SERVER selects another scheduler, as for every CUPS command.

#include <QString>

inline constexpr const char* kFaxPrinterName = "Fax";

// Creates or updates the queue with `programFolder`/faxdesk.ppd, enabled and
// accepting jobs. Throws AppError with lpadmin's message.
void installFaxPrinter(const QString& programFolder);
// Removes the queue; a missing queue is no error. Throws AppError.
void removeFaxPrinter();
