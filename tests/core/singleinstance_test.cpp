/*
 * Tests the fixed memory block through which print-job names are handed over, and the folders made
 * at start. The block tests plant a count or slots through the platform helpers, run the append or
 * take function, then compare the names, the count left behind and the guard bytes. Appending adds
 * after the names already counted, and taking returns them in order and sets the count to 0. The
 * folder tests work in temporary directories and check what each call creates, leaves alone or
 * closes to others. The code page is set through a platform call rather than passed as an
 * argument, so tests that depend on encoding set it first.
 */
#include "handoff.h"
#include "platform.h"
#include "singleinstance.h"
#include "startup.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A zeroed job block with 16 bytes of 0xEE behind it. A write running past the block changes that
// pattern, which guardIntact() reports; a read past the end leaves no trace there.
struct Block {
    std::array<std::uint8_t, platform::kJobBlockSize + 16> bytes{}; // + a guard after the block
    std::uint8_t* data() { return bytes.data(); }
    bool guardIntact() const {
        for (std::size_t i = platform::kJobBlockSize; i < bytes.size(); ++i)
            if (bytes[i] != 0xEE)
                return false;
        return true;
    }
    Block() { std::memset(bytes.data() + platform::kJobBlockSize, 0xEE, 16); }
};

QList<QByteArray> names(std::initializer_list<const char*> list) {
    QList<QByteArray> out;
    for (const char* n : list)
        out.append(QByteArray(n));
    return out;
}

} // namespace

// Each case sets only the count and leaves the slots zeroed, since the count alone decides where
// appending starts. With 126 of 128 slots taken, five names offered give 2 written and a count of
// 128. A count of 60000 is treated as full: nothing is written and the count is brought down to
// 128.
TEST(HandOffBlock, AppendWritesWhatFitsAndNeverPastTheBlock) {
    struct Case {
        const char* name;
        std::uint16_t count;
        int names;
        qsizetype written;
        std::uint16_t countAfter;
    };
    const Case cases[] = {
        {"empty block", 0, 3, 3, 3},
        {"two slots free", 126, 5, 2, 128},
        {"full", 128, 1, 0, 128},
        {"count beyond the slots", 60000, 4, 0, 128},
        {"more names than slots", 0, 300, 128, 128},
    };
    for (const Case& c : cases) {
        Block b;
        platform::writeJobCount(b.data(), c.count);
        QList<QByteArray> list;
        for (int i = 0; i < c.names; ++i)
            list.append(QByteArray::number(i));
        EXPECT_EQ(HandOffAppendNames(b.data(), list, 0), c.written) << c.name;
        EXPECT_EQ(platform::readJobCount(b.data()), c.countAfter) << c.name;
        EXPECT_TRUE(b.guardIntact()) << c.name;
    }
}

TEST(HandOffBlock, NamesRoundTripInOrderAndTakingEmptiesTheBlock) {
    platform::setAnsiCodePage("UTF-8");
    Block b;
    ASSERT_EQ(HandOffAppendNames(b.data(), names({"/a", "/b c"}), 0), 2);
    // The last argument is the index of the first name to append, so "skip" is passed over. The
    // result counts the names written by this call, here 1, and is not an index into the list.
    ASSERT_EQ(HandOffAppendNames(b.data(), names({"skip", "/d"}), 1), 1);
    EXPECT_EQ(HandOffTakeNames(b.data()), QStringList({"/a", "/b c", "/d"}));
    EXPECT_EQ(platform::readJobCount(b.data()), 0);
    EXPECT_TRUE(HandOffTakeNames(b.data()).isEmpty());

    // A name longer than a slot is clipped to its 255 bytes, never into the next slot.
    ASSERT_EQ(HandOffAppendNames(b.data(), {QByteArray(400, 'x'), QByteArray("/next")}, 0), 2);
    EXPECT_EQ(HandOffTakeNames(b.data()), QStringList({QString(255, 'x'), "/next"}));
}

TEST(HandOffBlock, ACountBeyondTheSlotsReadsOnlyTheSlots) {
    Block b;
    for (std::size_t k = 0; k < platform::kJobSlotCount; ++k) {
        std::uint8_t* s = platform::jobSlot(b.data(), k);
        // A slot starts with a length byte followed by the name's bytes, which is why a name ends
        // at 255.
        s[0] = 255;
        std::memset(s + 1, 'a' + static_cast<int>(k % 26), 255);
    }
    platform::writeJobCount(b.data(), 60000);
    const QStringList got = HandOffTakeNames(b.data());
    ASSERT_EQ(got.size(), 128);
    // The last slot is number 127, and 127 % 26 is 23, so it holds 255 times 'x'. Finding it last
    // shows that reading stopped at slot 128 despite the count of 60000.
    EXPECT_EQ(got.last(), QString(255, QChar('a' + 127 % 26)));
    EXPECT_EQ(platform::readJobCount(b.data()), 0);
    EXPECT_TRUE(b.guardIntact());
}

TEST(HandOffBlock, EncodingCutsAt255BytesWithoutSplittingACharacter) {
    platform::setAnsiCodePage("UTF-8");
    const QString twoByte(QChar(0x00E9));
    // The accented letter takes two bytes in UTF-8: 254 + 2 is 256, so the whole letter is dropped
    // and 254 bytes remain, while 253 + 2 fits exactly.
    EXPECT_EQ(HandOffEncodeName(QString(254, 'a') + twoByte).size(), 254);
    EXPECT_EQ(HandOffEncodeName(QString(253, 'a') + twoByte).size(), 255);
    platform::setAnsiCodePage("ISO-8859-1");
    // Latin-1 has the accented letter as the single byte E9 but no euro sign, which becomes '?'.
    EXPECT_EQ(HandOffEncodeName(u"caf\u00e9 \u20ac"_qs), QByteArray("caf\xe9 ?"));
    platform::setAnsiCodePage("");
}

TEST(StartupFolders, ServerFoldersOnlyBelowAnExistingHttpdAndOnlyWhenWwwrootIsMissing) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    CreateServerFolders(root); // no httpd: nothing
    EXPECT_FALSE(QFileInfo::exists(root + "httpd"));

    ASSERT_TRUE(QDir(root).mkdir("httpd"));
    CreateServerFolders(root);
    EXPECT_TRUE(QFileInfo(root + "httpd/wwwroot/Files/temp").isDir());

    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkpath("httpd/wwwroot"));
    CreateServerFolders(other.path() + "/");
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/httpd/wwwroot/Files"));
}

TEST(StartupFolders, UserFolderAndTempOnlyWhenTheUserFolderIsNew) {
    QTemporaryDir dir;
    const QString user = dir.path() + "/Documents/Telvanta/"; // Documents missing too
    CreateUserFolderAtStart(user);
    EXPECT_TRUE(QFileInfo(user + "temp").isDir());

    ASSERT_TRUE(QDir(user + "temp").removeRecursively());
    CreateUserFolderAtStart(user); // exists: nothing is made
    EXPECT_FALSE(QFileInfo::exists(user + "temp"));
}

// The user folder holds the credentials: only its owner may enter it, also
// when an older version made it open to others.
TEST(StartupFolders, TheUserFolderIsOpenToItsOwnerOnly) {
    if (!testutil::kPosixModeBits)
        GTEST_SKIP() << "Windows keeps no mode bits: the folder is private through its access "
                        "list, checked by the platform layer's tests";
    // Qt reports the owner's rights and the current user's rights as separate flags. The test owns
    // these folders, so both sets must be listed for the exact comparison to hold.
    constexpr QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser;
    QTemporaryDir dir;
    const QString made = dir.path() + "/made/";
    CreateUserFolderAtStart(made);
    EXPECT_EQ(QFile::permissions(made), kOwner);

    const QString older = dir.path() + "/older/";
    ASSERT_TRUE(QDir().mkpath(older));
    ASSERT_TRUE(QFile::setPermissions(older, kOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther));
    CreateUserFolderAtStart(older);
    EXPECT_EQ(QFile::permissions(older), kOwner);
    // Opened again to show that CreateCabinetFolders also restores the owner-only mode, not just
    // the call made at start.
    ASSERT_TRUE(QFile::setPermissions(older, kOwner | QFileDevice::ReadOther));
    CreateCabinetFolders(older);
    EXPECT_EQ(QFile::permissions(older), kOwner);

    // A link to a shared folder is the user's choice and stays as it is.
    const QString shared = dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(
        QFile::setPermissions(shared, kOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::link(shared, dir.path() + "/linked"));
    CreateUserFolderAtStart(dir.path() + "/linked/");
    EXPECT_EQ(QFile::permissions(shared), kOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
}
