#pragma once
// Runs a blocking job (a network exchange) on a worker thread while the calling
// thread waits in a nested event loop, so its windows keep painting and its
// timers and clicks keep running. Errors thrown by the job are rethrown on the
// calling thread. Anything the job does to windows must be posted back to
// the calling thread (QMetaObject::invokeMethod).

#include <functional>

void runInWorker(const std::function<void()>& job);
