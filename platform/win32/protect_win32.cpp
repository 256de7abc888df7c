// Per-user data protection on Windows: DPAPI, so that only the same user on the
// same machine can turn the data back.

#include "platform.h"
#include "win32util.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

namespace platform {

namespace {

Bytes takeBlob(DATA_BLOB& blob) {
    Bytes out(blob.pbData, blob.pbData + blob.cbData);
    ::LocalFree(blob.pbData);
    return out;
}

} // namespace

Bytes protectData(const Bytes& plain) {
    BYTE none = 0;
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 plain.empty() ? &none : const_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        win32::throwLastError();
    return takeBlob(out);
}

std::optional<Bytes> unprotectData(const Bytes& protectedData) {
    if (protectedData.empty())
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(protectedData.size()), const_cast<BYTE*>(protectedData.data())};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out))
        return std::nullopt;
    return takeBlob(out);
}

} // namespace platform
