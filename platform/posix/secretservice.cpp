// The data protection key in the desktop's Secret Service (see secretservice.h).
//
// One item, schema "com.telvanta.faxdesk.DataProtectionKey" with the attribute
// purpose=data-protection; its secret is the key in base64.

#include "secretservice.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

namespace platform::posix {

namespace {

constexpr const char* kPurpose = "data-protection";

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.telvanta.faxdesk.DataProtectionKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Only a session bus the environment names is asked: without one, GLib would
// try to start a bus of its own (X11 autolaunch), which a process outside a
// desktop session must not do.
bool sessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && address[0] != '\0';
}

} // namespace

SecretServiceKey lookupSecretServiceKey() {
    SecretServiceKey found;
    if (!sessionBusNamed())
        return found;
    GError* error = nullptr;
    gchar* text =
        secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return found; // no keyring answers, or it refused
    }
    if (!text) {
        found.result = SecretServiceKey::Result::Missing;
        return found;
    }
    gsize size = 0;
    guchar* raw = g_base64_decode(text, &size);
    secret_password_free(text);
    found.result = SecretServiceKey::Result::Found;
    found.key.assign(raw, raw + size);
    if (raw) {
        std::memset(raw, 0, size);
        g_free(raw);
    }
    return found;
}

bool storeSecretServiceKey(const Bytes& key) {
    if (!sessionBusNamed())
        return false;
    gchar* text = g_base64_encode(key.data(), key.size());
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                                       "faxdesk data protection key", text, nullptr,
                                                       &error, "purpose", kPurpose, nullptr);
    std::memset(text, 0, std::strlen(text));
    g_free(text);
    if (error) {
        g_error_free(error);
        return false;
    }
    return stored != FALSE;
}

} // namespace platform::posix
