#pragma once
// The calling thread's stack as code addresses, for error reports where no
// symbolising stack library is at hand.

#include <cstddef>
#include <vector>

namespace platform {

// Return addresses of the calling thread's frames, innermost first, skipping
// this function and `skip` more, at most `max` of them; empty when the system
// cannot tell.
std::vector<const void*> captureStack(std::size_t skip, std::size_t max) noexcept;

} // namespace platform
