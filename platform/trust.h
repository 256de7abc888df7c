#pragma once
// The system's trusted root certificates, for a TLS library that does not read
// the system's own store.

#include <cstdint>
#include <vector>

namespace platform {

// The certificates of the system's trusted root authorities, each DER-encoded:
// on Windows the ROOT store of the current user (which shows the machine's
// too), which OpenSSL does not read; empty on POSIX, where OpenSSL's default
// locations are the system's store. An unreadable store gives an empty list.
std::vector<std::vector<std::uint8_t>> systemRootCertificates();

} // namespace platform
