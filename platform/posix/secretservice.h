#pragma once
// The data protection key kept in the desktop's Secret Service (the keyring of
// the user's session, reached over the session bus through libsecret). Shared
// by the POSIX files of the platform layer only.

#include "platform.h"

namespace platform::posix {

// What asking the Secret Service for the key found.
struct SecretServiceKey {
    enum class Result {
        NoService, // no session bus named, no keyring answering, or it refused
        Missing,   // the keyring answered and holds no key yet
        Found,
    };
    Result result = Result::NoService;
    Bytes key; // when Found
};

// Looks the key up. A keyring that is locked may ask the user to unlock it.
SecretServiceKey lookupSecretServiceKey();

// Stores the key in the default keyring, replacing any earlier one; false when
// the keyring does not take it.
bool storeSecretServiceKey(const Bytes& key);

} // namespace platform::posix
