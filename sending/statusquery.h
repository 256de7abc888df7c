#pragma once
// The status query: asks the fax server for the current status code of one
// fax, identified by its correlation. Used by the cabinet's status poll.

#include "faxconnection.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct StatusQueryOptions {
    bool tls = true;
    std::uint16_t port = 0; // 0: 8094 with TLS, 8090 without
    int connectMs = 3000;   // name resolution and TCP connect
    int answerMs = 5000;    // bound on the wait for the 4-byte answer
    // Set from any thread, it ends the query within about 100 ms (NetError).
    const std::atomic<bool>* cancel = nullptr;
};

// The port of the protocol for the chosen transport.
inline std::uint16_t faxServerPort(bool tls) {
    return tls ? 8094 : 8090;
}

// Connects to host, sends "GET_STATUS" and the correlation, and returns the
// integer the server answers. Every failure (no connection, broken or closed
// connection, short answer, no answer within answerMs) throws NetError.
// Blocks the calling thread for at most connectMs + handshake + answerMs, so it
// refuses to run on the main thread (std::logic_error): the status poll runs it
// on its own worker threads.
std::int32_t queryFaxStatus(const QString& host, const QString& correlation,
                            const StatusQueryOptions& options = {});
