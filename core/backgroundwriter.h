#pragma once
// Whole-file writes on one worker thread, for files large enough that writing
// them on the window's thread would stall it. A write hands over a function
// that makes the file's bytes from an immutable snapshot, so the serialising
// runs on the worker too; the bytes go through writeFileAtomically.
//
// Writes are made one at a time in the order asked. A write that has not
// started yet is replaced by a newer write of the same file: each write is the
// whole file, so the last one wins. Every write's done function runs once, on
// the thread of the context object and through its event loop, with the outcome
// of the write that carried its data (an empty text: written; otherwise why
// not). Done functions still queued when the context goes are dropped.
//
// Destroying the writer waits (at most kExitBound) for the writes asked, so
// nothing asked is lost when the program ends.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

class BackgroundFileWriter {
public:
    using MakeBytes = std::function<QByteArray()>;
    using Done = std::function<void(const QString& error)>;

    // How long the destructor waits for the writes asked.
    static constexpr std::chrono::milliseconds kExitBound{10000};

    // context must outlive the writer (the owner declares the writer after it).
    explicit BackgroundFileWriter(QObject* context);
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Writes the file at path with what makeBytes returns, on the worker.
    void write(const QString& path, MakeBytes makeBytes, Done done = {});
    // Waits until every write asked so far has been made; false when bound
    // passed first.
    bool finish(std::chrono::milliseconds bound) const;
    // Waits as long as the writes asked take (before a write or a read of the
    // same file on the calling thread).
    void finish() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
