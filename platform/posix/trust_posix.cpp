// The system's trusted roots and the stack on POSIX systems.

#include "stack.h"
#include "trust.h"

#include <execinfo.h>

namespace platform {

std::vector<std::vector<std::uint8_t>> systemRootCertificates() {
    // OpenSSL's default verify paths are the system's store here.
    return {};
}

std::vector<const void*> captureStack(std::size_t skip, std::size_t max) noexcept {
    try {
        std::vector<void*> frames(skip + 1 + max);
        const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        if (n <= static_cast<int>(skip + 1))
            return {};
        return {frames.begin() + static_cast<std::ptrdiff_t>(skip + 1), frames.begin() + n};
    } catch (...) {
        return {};
    }
}

} // namespace platform
