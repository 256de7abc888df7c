#pragma once
// A status query asked from a test's main thread: queryFaxStatus refuses that
// thread, so it runs on a worker while the main thread waits in a nested event
// loop; the result or the error arrives on the main thread.

#include "statusquery.h"
#include "workerwait.h"

#include <cstdint>

inline std::int32_t queryFaxStatusInWorker(const QString& host, const QString& correlation,
                                           const StatusQueryOptions& options = {}) {
    std::int32_t status = 0;
    runInWorker([&] { status = queryFaxStatus(host, correlation, options); });
    return status;
}
