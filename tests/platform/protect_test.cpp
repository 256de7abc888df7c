#include "platform.h"
#include "scopedenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Each test gets its own configuration folder, so the key is made afresh.
class DataProtection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString keyPath() const { return dir.path() + "/faxdesk/data-protection.key"; }

    QTemporaryDir dir;
    testutil::ScopedEnv configFolder{"XDG_CONFIG_HOME", dir.path().toUtf8()};
};

platform::Bytes bytes(const char* s) {
    return platform::Bytes(s, s + std::strlen(s));
}

} // namespace

TEST_F(DataProtection, RoundTripMakesAPrivateKeyAndAFreshNonceEachTime) {
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const char* text) {
        SCOPED_TRACE(text);
        const auto plain = bytes(text);
        const auto blob = platform::protectData(plain);
        ASSERT_EQ(blob.size(), 1 + 12 + plain.size() + 16);
        EXPECT_EQ(blob[0], 1);
        const auto back = platform::unprotectData(blob);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, plain);
    };
    for (const char* text : {"", "s3cret", "a longer password with \xC3\xBC and 40+ bytes ..."})
        row(text);
    EXPECT_NE(platform::protectData(bytes("same")), platform::protectData(bytes("same")));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(DataProtection, DamagedOrForeignBlobsDoNotUnprotect) {
    const auto blob = platform::protectData(bytes("password"));
    // Flip one byte in each region: version, nonce, ciphertext, tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{14}, blob.size() - 1}) {
        auto bad = blob;
        bad[at] ^= 0x01;
        EXPECT_FALSE(platform::unprotectData(bad).has_value()) << "byte " << at;
    }
    EXPECT_FALSE(platform::unprotectData(platform::Bytes(blob.begin(), blob.begin() + 20)));
    EXPECT_FALSE(platform::unprotectData(bytes("plain legacy password")).has_value());
    EXPECT_FALSE(platform::unprotectData({}).has_value());
    // A blob whose key lives in the Secret Service, read where no keyring answers.
    auto keyring = blob;
    keyring[0] = 2;
    EXPECT_FALSE(platform::unprotectData(keyring).has_value());

    // Another user's key (here: another key in the same place).
    QFile key(keyPath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write(QByteArray(32, '\x42'));
    key.close();
    EXPECT_FALSE(platform::unprotectData(blob).has_value());
}

TEST_F(DataProtection, UnsafeKeyFilesAreRefused) {
    platform::protectData(bytes("x")); // makes the key
    const QByteArray path = QFile::encodeName(keyPath());
    const auto blob = platform::protectData(bytes("y"));

    ASSERT_EQ(::chmod(path.constData(), 0644), 0);
    EXPECT_THROW(platform::protectData(bytes("x")), platform::SystemError);
    EXPECT_FALSE(platform::unprotectData(blob).has_value());
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    EXPECT_TRUE(platform::unprotectData(blob).has_value());

    QFile key(keyPath());
    ASSERT_TRUE(key.open(QIODevice::Append));
    key.write("extra");
    key.close();
    EXPECT_THROW(platform::protectData(bytes("x")), platform::SystemError);
    EXPECT_FALSE(platform::unprotectData(blob).has_value());
}

TEST_F(DataProtection, UnprotectWithoutAKeyMakesNone) {
    EXPECT_FALSE(platform::unprotectData(platform::Bytes(40, 1)).has_value());
    EXPECT_FALSE(QFile::exists(keyPath()));
}

// With a keyring answering on the session bus, the key lives there and not
// beside the data; what the key file protected earlier still reads back. Run
// by keyring_test.sh on a private bus with a keyring of its own; skipped
// elsewhere, so that no test touches the keyring of whoever runs it.
using SecretService = DataProtection;

TEST_F(SecretService, KeepsTheKeyInTheKeyringAndReadsOlderKeyFileBlobs) {
    if (qEnvironmentVariableIsEmpty("FAXDESK_TEST_PRIVATE_KEYRING") ||
        qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the private keyring of keyring_test.sh";
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    testutil::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    const auto fromKeyFile = platform::protectData(bytes("older"));
    session.set(bus);
    ASSERT_EQ(fromKeyFile[0], 1);

    const auto first = platform::protectData(bytes("s3cret"));
    const auto second = platform::protectData(bytes("again"));
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(second[0], 2);
    EXPECT_EQ(platform::unprotectData(first), bytes("s3cret"));
    EXPECT_EQ(platform::unprotectData(second), bytes("again"));
    EXPECT_EQ(platform::unprotectData(fromKeyFile), bytes("older"));

    // The key is in the keyring only: without the bus the blob is unreadable.
    session.set(QByteArray());
    EXPECT_FALSE(platform::unprotectData(first).has_value());
    session.set(bus);
    EXPECT_EQ(platform::unprotectData(first), bytes("s3cret"));
}

// The published location lives in the configuration folder too.
using PublishedLocation = DataProtection;

// The published location is replaced whole: the second start's path wins, and
// no temporary file is left beside it.
TEST_F(PublishedLocation, ReplacedWhole) {
    EXPECT_FALSE(platform::publishedExecutablePath().has_value());
    platform::publishExecutablePath("/opt/first/faxdesk");
    platform::publishExecutablePath("/opt/second/faxdesk");
    const auto back = platform::publishedExecutablePath();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->string(), "/opt/second/faxdesk");
    EXPECT_EQ(QDir(dir.path() + "/faxdesk").entryList(QDir::Files),
              QStringList{QStringLiteral("registry.ini")});
}
