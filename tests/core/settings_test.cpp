// The two settings files: defaults, reading order, fail-over write-back, password.
#include "errors.h"
#include "inilang.h"
#include "roots.h"
#include "settings.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

class Settings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("user")),
                 QString());
        QDir().mkpath(dir.filePath(QStringLiteral("prog/ini")));
        QDir().mkpath(dir.filePath(QStringLiteral("user")));
    }
};

TEST_F(Settings, DefaultsWithNoFiles) {
    const FaxSettings s = readFaxSettings();
    EXPECT_TRUE(s.user.username.isEmpty());
    EXPECT_TRUE(s.user.password.isEmpty());
    EXPECT_TRUE(s.serverip.isEmpty());
    EXPECT_TRUE(s.useSSL);
    EXPECT_FALSE(s.no_check_duplicates);
    EXPECT_EQ(s.app_title, QStringLiteral("Telvanta"));
    EXPECT_EQ(s.showLogo, 0);
    EXPECT_EQ(s.companyline, QStringLiteral("www.telvanta.example"));
}

TEST_F(Settings, SecondAndBroadcastServerDefaultToTheFirst) {
    testutil::writeFile(programSettingsPath(), "[COMM]\r\nSERVERIP=A\r\n");
    const FaxSettings s = readFaxSettings();
    EXPECT_EQ(s.serverip, QStringLiteral("A"));
    EXPECT_EQ(s.serverip2, QStringLiteral("A"));
    EXPECT_EQ(s.broadcastip, QStringLiteral("A"));
    EXPECT_TRUE(s.useSSL);
}

TEST_F(Settings, TransportChoice) {
    const std::pair<const char*, bool> cases[] = {{"[COMM]\nSSL=0\n", false},
                                                  {"[COMM]\nSSL=1\n", true},
                                                  {"[COMM]\n", true},
                                                  {"[COMM]\nSSL=yes\n", true}};
    for (const auto& [text, tls] : cases) {
        testutil::writeFile(programSettingsPath(), text);
        EXPECT_EQ(readFaxSettings().useSSL, tls) << text;
        EXPECT_EQ(readProgramFileSettings().useSSL, tls) << text;
    }
    testutil::writeFile(programSettingsPath(), "[APP]\nSHOWLOGO=0x1\n");
    EXPECT_EQ(readFaxSettings().showLogo, 1);
}

TEST_F(Settings, FailoverSwapsTheServers) {
    testutil::writeFile(programSettingsPath(), "[COMM]\r\nSERVERIP=A\r\nSERVERIP2=B\r\n");
    writeFailoverServers(QStringLiteral("A"), QStringLiteral("B"));
    const FaxSettings s = readFaxSettings();
    EXPECT_EQ(s.serverip, QStringLiteral("B"));
    EXPECT_EQ(s.serverip2, QStringLiteral("A"));
}

// Only its owner may read or write the user file.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

// The installed program settings file cannot be written (marked read-only,
// which the writer refuses even for root; or over the read bound): the keys the
// program changes go to the user's override and are read over the installed
// file, which stays byte for byte.
TEST_F(Settings, ChangesGoToTheUsersOverrideWhenTheInstalledFileCannotBeWritten) {
    const QByteArray big = [] {
        QByteArray bytes =
            "[COMM]\r\nSERVERIP=A\r\nSERVERIP2=B\r\n[APP]\r\nSHOWLOGO=1\r\n[PAD]\r\n";
        while (bytes.size() <= IniDocument::kMaxIniBytes)
            bytes += "K=" + QByteArray(100, 'x') + "\r\n";
        return bytes;
    }();
    const struct {
        const char* name;
        QByteArray installed;
        bool readOnly;
    } cases[] = {
        {"read-only", "[COMM]\r\nSERVERIP=A\r\nSERVERIP2=B\r\nSSL=0\r\n[APP]\r\nSHOWLOGO=1\r\n",
         true},
        {"over the read bound", big, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(programSettingsOverridePath());
        QFile::setPermissions(programSettingsPath(), kOwnerOnly);
        testutil::writeFile(programSettingsPath(), c.installed);
        if (c.readOnly) {
            ASSERT_TRUE(QFile::setPermissions(programSettingsPath(), QFileDevice::ReadOwner));
        }

        writeFailoverServers(QStringLiteral("A"), QStringLiteral("B"));
        writeProgramSettings(
            {{QStringLiteral("APP"), QStringLiteral("SHOWLOGO"), QStringLiteral("0")}});
        EXPECT_TRUE(testutil::readFile(programSettingsPath()) == c.installed) << "the file changed";
        const FaxSettings s = readFaxSettings();
        EXPECT_EQ(s.serverip, QStringLiteral("B"));
        EXPECT_EQ(s.serverip2, QStringLiteral("A"));
        EXPECT_EQ(s.broadcastip, QStringLiteral("B")); // defaults to the SERVERIP read, as ever
        EXPECT_EQ(s.showLogo, 0);
        // A second fail-over swaps them back, in the override.
        writeFailoverServers(s.serverip, s.serverip2);
        EXPECT_EQ(readFaxSettings().serverip, QStringLiteral("A"));
        EXPECT_TRUE(testutil::readFile(programSettingsPath()) == c.installed) << "the file changed";
    }

    // A new installation (another installed file): the user's older override
    // no longer applies; the next change keeps it beside the new one as ".old".
    QFile::setPermissions(programSettingsPath(), kOwnerOnly);
    testutil::writeFile(programSettingsPath(), "[COMM]\r\nSERVERIP=C\r\nSERVERIP2=D\r\n");
    ASSERT_TRUE(QFile::setPermissions(programSettingsPath(), QFileDevice::ReadOwner));
    FaxSettings s = readFaxSettings();
    EXPECT_EQ(s.serverip, QStringLiteral("C"));
    EXPECT_EQ(s.showLogo, 0); // the installed file says nothing, so the default
    const QByteArray older = testutil::readFile(programSettingsOverridePath());
    writeFailoverServers(QStringLiteral("C"), QStringLiteral("D"));
    s = readFaxSettings();
    EXPECT_EQ(s.serverip, QStringLiteral("D"));
    EXPECT_EQ(s.serverip2, QStringLiteral("C"));
    EXPECT_EQ(testutil::readFile(programSettingsOverridePath() + QStringLiteral(".old")), older);

    // Neither can be written (the user folder lies below a file): the installed
    // file's error, and nothing changes.
    testutil::writeFile(dir.filePath(QStringLiteral("file")), "x");
    setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("file/user")),
             QString());
    try {
        writeFailoverServers(QStringLiteral("C"), QStringLiteral("D"));
        ADD_FAILURE() << "written";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ") +
                                           QDir::toNativeSeparators(programSettingsPath())))
            << e.message().toStdString();
    }
    EXPECT_EQ(readFaxSettings().serverip, QStringLiteral("C"));
}

// An override that is empty, damaged, over the read bound or made for another
// installed file is ignored (logged): the installed values are read, and no
// reading fails. Of a sound one only the keys the program writes are taken.
TEST_F(Settings, OverrideThatDoesNotApplyIsIgnored) {
    const QByteArray installed = "[COMM]\r\nSERVERIP=A\r\nSERVERIP2=B\r\n[APP]\r\nSHOWLOGO=1\r\n";
    testutil::writeFile(programSettingsPath(), installed);
    ASSERT_TRUE(QFile::setPermissions(programSettingsPath(), QFileDevice::ReadOwner));
    writeFailoverServers(QStringLiteral("A"), QStringLiteral("B"));
    const QByteArray sound = testutil::readFile(programSettingsOverridePath());
    ASSERT_TRUE(sound.contains("SERVERIP=B")) << sound.constData();

    QByteArray huge = sound + "[PAD]\r\n";
    while (huge.size() <= IniDocument::kMaxIniBytes)
        huge += "K=" + QByteArray(100, 'x') + "\r\n";
    QByteArray otherStamp = sound;
    otherStamp.replace("INSTALLED=", "INSTALLED=0");
    const struct {
        const char* name;
        QByteArray override;
        const char* serverip;
    } cases[] = {
        {"sound", sound, "B"},
        {"empty", "", "A"},
        {"damaged", QByteArray("\0\xff\xfe[COMM\r\nSERVERIP=B\0\r\n", 23), "A"},
        {"without its stamp", "[COMM]\r\nSERVERIP=B\r\n", "A"},
        {"made for another installed file", otherStamp, "A"},
        {"over the read bound", huge, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(programSettingsOverridePath(), c.override);
        const FaxSettings s = readFaxSettings();
        EXPECT_EQ(s.serverip, QString::fromLatin1(c.serverip));
        EXPECT_EQ(s.showLogo, 1);
        EXPECT_TRUE(s.useSSL);
    }
    // Keys the program never writes are not taken from the override.
    testutil::writeFile(programSettingsOverridePath(),
                        sound + "[COMM]\r\nSSL=0\r\n[APP]\r\nTITLE=Other\r\n");
    const FaxSettings s = readFaxSettings();
    EXPECT_EQ(s.serverip, QStringLiteral("B"));
    EXPECT_TRUE(s.useSSL);
    EXPECT_TRUE(readProgramFileSettings().useSSL);
    EXPECT_EQ(s.app_title, QStringLiteral("Telvanta"));
}

// A plain password left by an older version is used, and protected in the file
// as soon as either reader meets it; the rest of the file stays as it was.
TEST_F(Settings, LegacyPlainPasswordIsUsedAndProtectedAtOnce) {
    const std::pair<const char*, std::function<QString()>> readers[] = {
        {"readFaxSettings", [] { return readFaxSettings().user.password; }},
        {"readUserSettings", [] { return readUserSettings().password; }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        testutil::writeFile(userSettingsPath(),
                            "; kept\r\n[SETT]\r\nUSERNAME=joe\r\nPASSW=secret\r\n");
        ASSERT_TRUE(QFile::setPermissions(userSettingsPath(), kOwnerOnly | QFileDevice::ReadGroup |
                                                                  QFileDevice::ReadOther));
        EXPECT_EQ(read(), QStringLiteral("secret"));
        const QByteArray file = testutil::readFile(userSettingsPath());
        EXPECT_FALSE(file.contains("secret")) << file.constData();
        EXPECT_TRUE(file.startsWith("; kept\r\n[SETT]\r\nUSERNAME=joe\r\nPASSW=PROTECTED:"))
            << file.constData();
        if (testutil::kPosixModeBits) {
            EXPECT_EQ(QFile::permissions(userSettingsPath()), kOwnerOnly);
        }
        EXPECT_EQ(read(), QStringLiteral("secret"));
    }
}

// A user file that cannot be rewritten (marked read-only) keeps its plain
// password, which is still used.
TEST_F(Settings, LegacyPlainPasswordInAReadOnlyFileIsStillUsed) {
    const QByteArray text = "[SETT]\r\nUSERNAME=joe\r\nPASSW=secret\r\n";
    testutil::writeFile(userSettingsPath(), text);
    ASSERT_TRUE(QFile::setPermissions(userSettingsPath(), QFileDevice::ReadOwner));
    EXPECT_EQ(readFaxSettings().user.password, QStringLiteral("secret"));
    EXPECT_EQ(testutil::readFile(userSettingsPath()), text);
}

TEST_F(Settings, ProtectedValueThatCannotBeReadIsEmpty) {
    // A value in the protected form that this user cannot unprotect (another
    // user's, or damaged) reads as empty, so the credentials are asked again.
    testutil::writeFile(userSettingsPath(), QByteArray("[SETT]\r\nPASSW=") +
                                                kProtectedPasswordMarker + "AAECAwQFBgc=\r\n");
    EXPECT_TRUE(readFaxSettings().user.password.isEmpty());
    testutil::writeFile(userSettingsPath(),
                        QByteArray("[SETT]\r\nPASSW=") + kProtectedPasswordMarker + "%%%\r\n");
    EXPECT_TRUE(readFaxSettings().user.password.isEmpty());
}

TEST_F(Settings, SavedPasswordIsProtectedAndReadsBack) {
    UserSettings u{QStringLiteral("Ann"), QStringLiteral("Co"),  QStringLiteral("a@b"),
                   QStringLiteral("123"), QStringLiteral("ann"), QStringLiteral("pa55 w\u00F6rd")};
    // A file others could read before: the saved one is its owner's only.
    testutil::writeFile(userSettingsPath(), "[SETT]\r\n");
    ASSERT_TRUE(QFile::setPermissions(userSettingsPath(), kOwnerOnly | QFileDevice::ReadOther));
    saveUserSettings(u);
    if (testutil::kPosixModeBits) {
        EXPECT_EQ(QFile::permissions(userSettingsPath()), kOwnerOnly);
    }
    const QByteArray file = testutil::readFile(userSettingsPath());
    EXPECT_FALSE(file.contains("pa55")) << "the password is never stored in the clear";
    EXPECT_TRUE(file.contains(kProtectedPasswordMarker));
    // The six keys in their order.
    const qsizetype name = file.indexOf("NAME="), company = file.indexOf("COMPANY="),
                    email = file.indexOf("EMAIL="), myfax = file.indexOf("MYFAX="),
                    user = file.indexOf("USERNAME="), passw = file.indexOf("PASSW=");
    EXPECT_TRUE(name < company && company < email && email < myfax && myfax < user && user < passw);
    const UserSettings back = readUserSettings();
    EXPECT_EQ(back.password, u.password);
    EXPECT_EQ(back.username, u.username);
}

} // namespace
