#include "opensslsetup.h"

#include <openssl/crypto.h>

void prepareOpenSsl() {
#ifdef _WIN32
    // The first initialisation decides whether the configuration is read;
    // later ones that ask for it do not read it any more.
    static const int initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    static_cast<void>(initialised);
#endif
}
