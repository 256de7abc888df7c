#pragma once
// The status codes of a fax record. The program stores four of them itself;
// every other code is a final state reported by the server.

#include <QtGlobal>

namespace FaxStatus {
inline constexpr qint32 Pending = 1888;           // one recipient accepted, result pending (polled)
inline constexpr qint32 BroadcastAccepted = 7373; // two or more recipients accepted
inline constexpr qint32 NoConnection = 555;       // no server could be reached
inline constexpr qint32 CredentialsRefused = 9999; // the server refused the login

// The final codes the fax server reports (docs/protocol.md).
inline constexpr qint32 Delivered = 1;
inline constexpr qint32 Busy = 2;
inline constexpr qint32 NoAnswer = 3;
inline constexpr qint32 NotAFaxMachine = 4;
inline constexpr qint32 Cancelled = 5;
} // namespace FaxStatus
