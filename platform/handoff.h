#pragma once
// The three per-user named objects of the single-instance hand-off: a mutex,
// a shared job block and an auto-reset event. Standard C++ only, so that the
// Windows implementation builds with a bare cross compiler.
//
// Each class maps onto one Win32 object:
//   HandOffMutex    CreateMutexW(nullptr, TRUE, name); created when
//                   GetLastError() != ERROR_ALREADY_EXISTS; WaitForSingleObject
//                   (WAIT_OBJECT_0 / WAIT_ABANDONED / WAIT_TIMEOUT / WAIT_FAILED);
//                   ReleaseMutex; CloseHandle.
//   SharedJobBlock  CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
//                   PAGE_READWRITE, 0, kBlockSize, name); MapViewOfFile(
//                   FILE_MAP_ALL_ACCESS); UnmapViewOfFile; CloseHandle.
//   HandOffEvent    CreateEventW(nullptr, FALSE, FALSE, name); SetEvent;
//                   WaitForSingleObject; CloseHandle.
// Names carry no namespace prefix (the user's logon session on Windows; a
// per-user runtime folder on POSIX).
//
// All objects are created on the main thread during start-up and closed by their
// destructors (the system closes them when the process ends). None of them is
// copyable.
//
// Ownership of the mutex belongs to a thread, as on Windows: the thread that
// obtained it must release it. It is not recursive: a thread must not wait for
// a mutex it already owns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Names of the three objects.
inline constexpr std::string_view kHandOffMutexName = "Kestrelby.Spoolwright mutex";
inline constexpr std::string_view kSharedJobBlockName = "Kestrelby.Spoolwright shared file";
inline constexpr std::string_view kHandOffEventName = "Kestrelby.Spoolwright event";

// Layout of the job block: Count (u16, little-endian) and 128 slots of 256
// bytes (a length byte n, then n bytes of 8-bit text).
inline constexpr std::size_t kJobSlotCount = 128;
inline constexpr std::size_t kJobSlotSize = 256;
inline constexpr std::size_t kJobBlockSize = 2 + kJobSlotCount * kJobSlotSize; // 32770

// Outcome of a wait for the mutex or the event.
enum class WaitResult {
    Obtained,  // the mutex is now owned / the event was signalled (and reset)
    Abandoned, // mutex only: its previous owner ended without releasing it;
               // the caller now OWNS the mutex (as with WAIT_ABANDONED) and
               // must release it
    TimedOut,  // the time limit passed; nothing is owned
    Failed,    // the wait itself failed; see lastWaitError()
};

// Wait without a time limit.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// How HandOffMutex opens the mutex.
enum class MutexOpening {
    CreateOrOpen, // a start of the program: creates it (first instance) or opens it
    ExistingOnly, // a helper that only forwards: opens it only while a first
                  // instance runs, and never becomes the first instance itself
};

class HandOffMutex {
public:
    // Creates the mutex, or opens it when it exists, requesting initial
    // ownership. When this call created it, the calling thread owns it and
    // createdByThisProcess() is true; when it opened an existing one, nothing is
    // owned. Throws SystemError when no handle can be obtained.
    //
    // On POSIX "created" means: no other live process holds the first-instance
    // claim that goes with this mutex. The claim is a lock the kernel drops when
    // its process dies, so a killed first instance never makes the next start
    // look like a second one. Concurrent starts are serialised, so exactly one
    // of them is told it created the mutex.
    //
    // With MutexOpening::ExistingOnly nothing is ever created or owned: when no
    // first instance runs, isOpen() is false and no other member may be used.
    explicit HandOffMutex(std::string_view name = kHandOffMutexName,
                          MutexOpening how = MutexOpening::CreateOrOpen);
    ~HandOffMutex();
    HandOffMutex(const HandOffMutex&) = delete;
    HandOffMutex& operator=(const HandOffMutex&) = delete;

    bool createdByThisProcess() const noexcept;
    // False only after ExistingOnly found no first instance.
    bool isOpen() const noexcept;

    // Waits for ownership for at most timeoutMs milliseconds (kInfinite: no
    // limit). Never throws.
    WaitResult wait(std::uint32_t timeoutMs) noexcept;
    // Releases ownership held by the calling thread. Throws SystemError when the
    // calling thread does not own it.
    void release();
    // The system's text for the last Failed wait of this object.
    std::string lastWaitError() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class SharedJobBlock {
public:
    // Creates or opens the block of kJobBlockSize bytes and maps all of it
    // read-write. A newly created block is all zeros. Throws SystemError.
    explicit SharedJobBlock(std::string_view name = kSharedJobBlockName);
    ~SharedJobBlock();
    SharedJobBlock(const SharedJobBlock&) = delete;
    SharedJobBlock& operator=(const SharedJobBlock&) = delete;

    // The mapped view, exactly kJobBlockSize bytes. Any process of the user may
    // write to it: read it only while owning the mutex, and never trust what it
    // holds beyond the bounds above.
    std::uint8_t* data() noexcept;
    static constexpr std::size_t size() noexcept { return kJobBlockSize; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class HandOffEvent {
public:
    // Creates or opens the auto-reset event, initially not signalled. Throws
    // SystemError.
    explicit HandOffEvent(std::string_view name = kHandOffEventName);
    ~HandOffEvent();
    HandOffEvent(const HandOffEvent&) = delete;
    HandOffEvent& operator=(const HandOffEvent&) = delete;

    // Signals the event. Setting a signalled event changes nothing; one waiter
    // wakes and the event resets itself. Throws SystemError.
    void set();
    // Waits until the event is signalled (and resets it), at most timeoutMs
    // milliseconds. Returns Obtained, TimedOut or Failed. Only one thread of
    // one process (the listener of the first instance) waits on the event.
    WaitResult wait(std::uint32_t timeoutMs) noexcept;
    std::string lastWaitError() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Helpers for the block layout, shared by every implementation and by tests.
inline std::uint16_t readJobCount(const std::uint8_t* block) noexcept {
    return static_cast<std::uint16_t>(block[0] | (block[1] << 8));
}
inline void writeJobCount(std::uint8_t* block, std::uint16_t count) noexcept {
    block[0] = static_cast<std::uint8_t>(count & 0xFF);
    block[1] = static_cast<std::uint8_t>(count >> 8);
}
inline std::uint8_t* jobSlot(std::uint8_t* block, std::size_t k) noexcept {
    return block + 2 + k * kJobSlotSize;
}

} // namespace platform
