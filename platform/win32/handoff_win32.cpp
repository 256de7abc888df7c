// The single-instance objects on Windows: a named mutex, a named mapping of the
// paging file and a named auto-reset event, created with default security in
// the session's namespace.

#include "handoff.h"
#include "win32util.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

// Maps the system's wait results to WaitResult for the mutex and the event, and keeps the error
// code of a failed wait in the object, because wait is noexcept; lastWaitError turns that code
// into text later. The constructors create or open a kernel object by name and throw when they get
// no handle, apart from a mutex opened as ExistingOnly, whose absence is reported by isOpen. The
// destructors close the handles, and Windows removes a named object once its last handle in any
// process is closed.
WaitResult waitOn(HANDLE handle, std::uint32_t timeoutMs, std::atomic<DWORD>& lastError) {
    switch (::WaitForSingleObject(handle, timeoutMs == kInfinite ? INFINITE : timeoutMs)) {
    case WAIT_OBJECT_0:
        return WaitResult::Obtained;
    case WAIT_ABANDONED:
        return WaitResult::Abandoned;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    default:
        lastError = ::GetLastError();
        return WaitResult::Failed;
    }
}

} // namespace

// ---- HandOffMutex ------------------------------------------------------------------

struct HandOffMutex::Impl {
    HANDLE handle = nullptr;
    bool created = false;
    bool open = true;
    // Written by a failed wait and not cleared by a later successful one, so it means something
    // just after WaitResult::Failed.
    std::atomic<DWORD> lastError{0};
};

HandOffMutex::HandOffMutex(std::string_view name, MutexOpening how)
    : impl_(std::make_unique<Impl>()) {
    if (how == MutexOpening::ExistingOnly) {
        // Waiting needs SYNCHRONIZE; MUTEX_MODIFY_STATE is asked for so that release can work on
        // the opened mutex.
        impl_->handle =
            ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, win32::widen(name).c_str());
        if (!impl_->handle) {
            // A missing name is a normal answer in this mode; every other failure, such as denied
            // access, throws.
            if (::GetLastError() != ERROR_FILE_NOT_FOUND)
                win32::throwLastError();
            impl_->open = false;
        }
        return;
    }
    // Initial ownership is granted only when this call creates the mutex.
    impl_->handle = ::CreateMutexW(nullptr, TRUE, win32::widen(name).c_str());
    if (!impl_->handle)
        win32::throwLastError();
    // CreateMutexW succeeds for an existing mutex too and tells the difference through the last
    // error, so nothing may come between. When created is true the calling thread already owns the
    // mutex and owes a release; otherwise it must wait first.
    impl_->created = ::GetLastError() != ERROR_ALREADY_EXISTS;
}

HandOffMutex::~HandOffMutex() {
    // Closing the handle does not give up ownership; a thread that holds the mutex has to call
    // release before.
    if (impl_ && impl_->handle)
        ::CloseHandle(impl_->handle);
}

bool HandOffMutex::createdByThisProcess() const noexcept {
    return impl_->created;
}

bool HandOffMutex::isOpen() const noexcept {
    return impl_->open;
}

WaitResult HandOffMutex::wait(std::uint32_t timeoutMs) noexcept {
    // Abandoned also makes the caller the owner: the previous owner's thread ended without a
    // release, so this caller must release it and may find shared data half written.
    return waitOn(impl_->handle, timeoutMs, impl_->lastError);
}

void HandOffMutex::release() {
    // Fails, and so throws, unless the calling thread owns the mutex. Ownership is counted, so
    // each successful wait needs its own release.
    if (!::ReleaseMutex(impl_->handle))
        win32::throwLastError();
}

std::string HandOffMutex::lastWaitError() const {
    return win32::errorText(impl_->lastError);
}

// ---- SharedJobBlock ------------------------------------------------------------------

struct SharedJobBlock::Impl {
    HANDLE mapping = nullptr;
    std::uint8_t* view = nullptr;
};

SharedJobBlock::SharedJobBlock(std::string_view name) : impl_(std::make_unique<Impl>()) {
    // Backed by the paging file; a new mapping is zero-filled.
    impl_->mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                             static_cast<DWORD>(kJobBlockSize), win32::widen(name).c_str());
    if (!impl_->mapping)
        win32::throwLastError();
    // An existing mapping keeps the size it was created with; if that is too small for
    // kJobBlockSize, this call fails.
    impl_->view = static_cast<std::uint8_t*>(
        ::MapViewOfFile(impl_->mapping, FILE_MAP_ALL_ACCESS, 0, 0, kJobBlockSize));
    if (!impl_->view) {
        // The code is saved first because CloseHandle may change it. The handle is closed here
        // since the destructor does not run when a constructor throws.
        const DWORD error = ::GetLastError();
        ::CloseHandle(impl_->mapping);
        throw SystemError(win32::errorText(error));
    }
}

SharedJobBlock::~SharedJobBlock() {
    if (!impl_)
        return;
    if (impl_->view)
        ::UnmapViewOfFile(impl_->view);
    if (impl_->mapping)
        ::CloseHandle(impl_->mapping);
}

std::uint8_t* SharedJobBlock::data() noexcept {
    // The pointer is valid as long as this object lives, and it brings no locking of its own.
    return impl_->view;
}

// ---- HandOffEvent ----------------------------------------------------------------------

struct HandOffEvent::Impl {
    HANDLE handle = nullptr;
    std::atomic<DWORD> lastError{0};
};

HandOffEvent::HandOffEvent(std::string_view name) : impl_(std::make_unique<Impl>()) {
    // Automatic reset, initially not signalled.
    impl_->handle = ::CreateEventW(nullptr, FALSE, FALSE, win32::widen(name).c_str());
    if (!impl_->handle)
        win32::throwLastError();
}

HandOffEvent::~HandOffEvent() {
    if (impl_ && impl_->handle)
        ::CloseHandle(impl_->handle);
}

void HandOffEvent::set() {
    // A signal stays until one wait takes it. Two calls before any wait still let just one waiter
    // through.
    if (!::SetEvent(impl_->handle))
        win32::throwLastError();
}

WaitResult HandOffEvent::wait(std::uint32_t timeoutMs) noexcept {
    return waitOn(impl_->handle, timeoutMs, impl_->lastError);
}

std::string HandOffEvent::lastWaitError() const {
    return win32::errorText(impl_->lastError);
}

} // namespace platform
