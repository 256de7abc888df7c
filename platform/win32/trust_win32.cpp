// The system's trusted roots and the stack, through CryptoAPI and the kernel.

#include "stack.h"
#include "trust.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

namespace platform {

// Returns copies of the encoded certificates, which stay valid after the store is closed. A store
// that cannot be opened gives an empty list, not an error.
std::vector<std::vector<std::uint8_t>> systemRootCertificates() {
    std::vector<std::vector<std::uint8_t>> certificates;
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return certificates;
    PCCERT_CONTEXT cert = nullptr;
    // Each call frees the context passed in, so the loop needs no free of its own; leaving it
    // early would need one.
    while ((cert = ::CertEnumCertificatesInStore(store, cert)) != nullptr) {
        if (cert->dwCertEncodingType & X509_ASN_ENCODING)
            certificates.emplace_back(cert->pbCertEncoded,
                                      cert->pbCertEncoded + cert->cbCertEncoded);
    }
    ::CertCloseStore(store, 0);
    return certificates;
}

std::vector<const void*> captureStack(std::size_t skip, std::size_t max) noexcept {
    try {
        std::vector<void*> frames(max);
        // The extra 1 leaves out captureStack's own frame.
        const USHORT n = ::RtlCaptureStackBackTrace(
            static_cast<DWORD>(skip + 1), static_cast<DWORD>(max), frames.data(), nullptr);
        return {frames.begin(), frames.begin() + n};
    } catch (...) {
        // A failed allocation gives an empty stack, as noexcept lets nothing escape.
        return {};
    }
}

} // namespace platform
