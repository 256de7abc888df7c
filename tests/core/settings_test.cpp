// The two settings files: defaults, reading order, fail-over write-back, password.
#include "errors.h"
#include "inilang.h"
#include "roots.h"
#include "settings.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(s.username.isEmpty());
    EXPECT_TRUE(s.passwstr.isEmpty());
    EXPECT_TRUE(s.serverip.isEmpty());
    EXPECT_TRUE(s.useSSL);
    EXPECT_FALSE(s.no_check_duplicates);
    EXPECT_EQ(s.app_title, QStringLiteral("Telvanta"));
    EXPECT_EQ(s.showLogo, 0);
    EXPECT_EQ(s.companyline, QString::fromLatin1(kDefaultCompanyLine));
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
        EXPECT_EQ(readUseSSL(), tls) << text;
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

TEST_F(Settings, LegacyPlainPasswordIsUsedAsItIs) {
    testutil::writeFile(userSettingsPath(), "[SETT]\r\nUSERNAME=joe\r\nPASSW=secret\r\n");
    EXPECT_EQ(readFaxSettings().passwstr, QStringLiteral("secret"));
    EXPECT_EQ(readUserSettings().password, QStringLiteral("secret"));
}

TEST_F(Settings, ProtectedValueThatCannotBeReadIsEmpty) {
    // A value in the protected form that this user cannot unprotect (another
    // user's, or damaged) reads as empty, so the credentials are asked again.
    testutil::writeFile(userSettingsPath(), QByteArray("[SETT]\r\nPASSW=") +
                                                kProtectedPasswordMarker + "AAECAwQFBgc=\r\n");
    EXPECT_TRUE(readFaxSettings().passwstr.isEmpty());
    testutil::writeFile(userSettingsPath(),
                        QByteArray("[SETT]\r\nPASSW=") + kProtectedPasswordMarker + "%%%\r\n");
    EXPECT_TRUE(readFaxSettings().passwstr.isEmpty());
}

TEST_F(Settings, SavedPasswordIsProtectedAndReadsBack) {
    UserSettings u{QStringLiteral("Ann"), QStringLiteral("Co"),  QStringLiteral("a@b"),
                   QStringLiteral("123"), QStringLiteral("ann"), QStringLiteral("pa55 w\u00F6rd")};
    saveUserSettings(u);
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
