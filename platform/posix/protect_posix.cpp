// Per-user data protection on POSIX. Placeholder until the keyed implementation
// lands: refuses to protect, so nothing is ever stored in the clear by mistake.

#include "platform.h"

namespace platform {

Bytes protectData(const Bytes&) { throw SystemError("Data protection is not available"); }

std::optional<Bytes> unprotectData(const Bytes&) { return std::nullopt; }

} // namespace platform
