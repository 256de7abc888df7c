#pragma once
// The CUPS printer "Fax": a queue on the faxdesk backend (device URI faxdesk:/)
// with our PPD, which has CUPS turn every document into PDF for the backend.
// The queue is not shared with the network. Its operation policy is
// "authenticated": cupsd then checks that a job's user is the one who printed
// (a local user's own jobs need no password), and the backend, which becomes
// that user, can believe the name. Both calls need root (lpadmin); CUPS_SERVER
// selects another scheduler, as for every CUPS command. Its error policy is
// "abort-job": a failed job ends that job only, never the queue for everyone.

#include <QString>

inline constexpr const char* kFaxPrinterName = "Fax";
inline constexpr const char* kFaxPrinterPolicy = "authenticated";

// Creates or updates the queue with `programFolder`/faxdesk.ppd and the
// operation policy, then enables it and has it accept jobs. Throws AppError with
// lpadmin's message; when the scheduler has no such policy, the queue is
// removed and the error says so.
void installFaxPrinter(const QString& programFolder);
// Removes the queue; a missing queue is no error. Throws AppError.
void removeFaxPrinter();
