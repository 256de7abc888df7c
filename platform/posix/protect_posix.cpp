// Per-user data protection on POSIX: AES-256-GCM with a random per-user key.
//
// The key is 32 random bytes, made on first use and kept
//  - in the desktop's Secret Service when a keyring answers on the session bus
//    (secretservice.h): away from the files it protects, locked with the
//    user's login;
//  - else in "<config folder>/faxdesk/data-protection.key", a file of this
//    user with mode 0600. A key file with other permissions, another owner or
//    another size is refused, never repaired: a key that others could read
//    protects nothing.
//
// Protected blob: version byte | 12-byte nonce | ciphertext | 16-byte tag. The
// version byte says where the key lives (1 the key file, 2 the Secret
// Service) and is authenticated too.

#include "platform.h"
#include "secretservice.h"

#include <QStandardPaths>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uint8_t kKeyFileBlob = 1;
constexpr std::uint8_t kSecretServiceBlob = 2;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

std::string keyFolder() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config.toStdString() + "/faxdesk";
}

// Reads the key; nullopt when there is no key file. Throws SystemError for a
// key file that is not safe or not whole.
std::optional<Bytes> readKey(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw SystemError("Cannot open the data protection key " + path + ": " +
                          std::strerror(errno));
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                    (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
    Bytes key(kKeySize);
    std::size_t got = 0;
    while (ok && got < kKeySize) {
        const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok || got != kKeySize)
        throw SystemError("The data protection key " + path +
                          " is refused: it must be a 32-byte file of this user with mode 0600");
    return key;
}

// Makes a new key file without ever showing a partial or readable key: write a
// private temporary file, then link it to the final name, which fails when
// another process made the key first (then that key is used).
Bytes createKey(const std::string& folder, const std::string& path) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // The parent may be missing as well.
        const std::string parent = folder.substr(0, folder.rfind('/'));
        ::mkdir(parent.c_str(), 0700);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw SystemError("Cannot create " + folder + ": " + std::strerror(errno));
    }
    Bytes key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw SystemError("No random bytes for the data protection key");
    std::string tmp = folder + "/.data-protection.key.XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        throw SystemError("Cannot create the data protection key: " +
                          std::string(std::strerror(errno)));
    bool written = ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                   ::fsync(fd) == 0;
    ::close(fd);
    if (written && ::link(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        if (err == EEXIST) {
            auto existing = readKey(path);
            if (existing)
                return *existing;
        }
        throw SystemError("Cannot create the data protection key: " +
                          std::string(std::strerror(err)));
    }
    ::unlink(tmp.c_str());
    if (!written)
        throw SystemError("Cannot write the data protection key");
    return key;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The key of the Secret Service, made and stored there when the keyring holds
// none yet; nullopt when no keyring answers or it does not take a new key.
std::optional<Bytes> secretServiceKey() {
    posix::SecretServiceKey found = posix::lookupSecretServiceKey();
    if (found.result == posix::SecretServiceKey::Result::Missing) {
        Bytes key(kKeySize);
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
            throw SystemError("No random bytes for the data protection key");
        const bool stored = posix::storeSecretServiceKey(key);
        OPENSSL_cleanse(key.data(), key.size());
        if (!stored)
            return std::nullopt;
        // Read back: when two processes made a key at once, the one the
        // keyring kept is the one every later read finds.
        found = posix::lookupSecretServiceKey();
    }
    if (found.result != posix::SecretServiceKey::Result::Found || found.key.size() != kKeySize) {
        OPENSSL_cleanse(found.key.data(), found.key.size());
        return std::nullopt;
    }
    return std::move(found.key);
}

} // namespace

Bytes protectData(const Bytes& plain) {
    std::uint8_t version = kSecretServiceBlob;
    std::optional<Bytes> key = secretServiceKey();
    if (!key) {
        version = kKeyFileBlob;
        const std::string folder = keyFolder();
        if (folder.empty())
            throw SystemError("No configuration folder for the data protection key");
        const std::string path = folder + "/data-protection.key";
        key = readKey(path);
        if (!key)
            key = createKey(folder, path);
    }

    Bytes blob(1 + kNonceSize + plain.size() + kTagSize);
    blob[0] = version;
    std::uint8_t* nonce = blob.data() + 1;
    std::uint8_t* out = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        throw SystemError("No random bytes for data protection");

    CipherCtx c;
    int len = 0;
    int total = 0;
    bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) ==
            1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, blob.data(), 1) == 1;
    if (ok && !plain.empty()) {
        ok = EVP_EncryptUpdate(c.ctx, out, &len, plain.data(), static_cast<int>(plain.size())) == 1;
        total = len;
    }
    ok = ok && EVP_EncryptFinal_ex(c.ctx, out + total, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                             out + plain.size()) == 1;
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok)
        throw SystemError("Data protection failed");
    return blob;
}

namespace {

// The key a blob of the given version was made with; nullopt when it cannot
// be had (no keyring answers, no key file, an unsafe key file). Never makes one.
std::optional<Bytes> existingKey(std::uint8_t version) {
    if (version == kSecretServiceBlob) {
        posix::SecretServiceKey found = posix::lookupSecretServiceKey();
        if (found.result != posix::SecretServiceKey::Result::Found || found.key.size() != kKeySize)
            return std::nullopt;
        return std::move(found.key);
    }
    if (version != kKeyFileBlob)
        return std::nullopt;
    const std::string folder = keyFolder();
    if (folder.empty())
        return std::nullopt;
    try {
        return readKey(folder + "/data-protection.key");
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Bytes> unprotectData(const Bytes& blob) {
    if (blob.size() < 1 + kNonceSize + kTagSize)
        return std::nullopt;
    std::optional<Bytes> key = existingKey(blob[0]);
    if (!key)
        return std::nullopt;

    const std::uint8_t* nonce = blob.data() + 1;
    const std::uint8_t* in = nonce + kNonceSize;
    const std::size_t inSize = blob.size() - 1 - kNonceSize - kTagSize;
    Bytes tag(blob.end() - kTagSize, blob.end());
    Bytes plain(inSize);

    CipherCtx c;
    int len = 0;
    int total = 0;
    bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) ==
            1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, blob.data(), 1) == 1;
    if (ok && inSize > 0) {
        ok = EVP_DecryptUpdate(c.ctx, plain.data(), &len, in, static_cast<int>(inSize)) == 1;
        total = len;
    }
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) ==
             1 &&
         EVP_DecryptFinal_ex(c.ctx, plain.data() + total, &len) == 1;
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace platform
