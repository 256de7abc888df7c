// What the CUPS backend decides before it renders a job: whose job it may
// deliver, and whether the user's spool folder has room for one more.

#include "errors.h"
#include "printaccount.h"
#include "printjob.h"
#include "printspool.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Table-driven: each row pairs an account with a fragment of the refusal it must get, and an empty
// fragment means the job is delivered. Uid, shell, password field and expiry are each varied alone
// against an otherwise acceptable account, so a failing row points at one rule.
TEST(PrintAccountTest, OnlyOrdinaryAccountsThatCanLogInReceiveJobs) {
    const uid_t uidMin = 1000;
    const long today = 20000;
    struct Case {
        PrintAccount account;
        const char* refusal; // a part of the refusal; empty: delivered
    };
    // The defaults stand for an account whose shadow entry can't be read (no password value) and
    // that has no expiry (-1). Passing QString() is different: the optional then holds an empty
    // password, which is accepted too.
    const auto account = [](uid_t uid, const char* shell, std::optional<QString> password = {},
                            long expires = -1) {
        return PrintAccount{uid, QStringLiteral("someone"), QString::fromLatin1(shell),
                            std::move(password), expires};
    };
    // Boundary rows: uid 1000 equals uidMin and passes while 999 is refused; expiry 30000 passes
    // but one equal to today (20000) already counts as expired. Uid 0 is also below uidMin, yet
    // must get the administrator message.
    const QList<Case> cases = {
        {account(1000, "/bin/bash", QStringLiteral("$y$j9T$salt$hash")), ""},
        {account(1001, "/bin/sh"), ""}, // no shadow entry readable
        {account(1002, "/bin/bash", QString()), ""},
        {account(1003, "/bin/bash", {}, 30000), ""}, // expires later
        {account(0, "/bin/bash"), "administrator (uid 0)"},
        {account(999, "/bin/bash"), "system account (uid 999, below UID_MIN 1000)"},
        {account(1004, "/usr/sbin/nologin"), "cannot log in (shell /usr/sbin/nologin)"},
        {account(1005, "/bin/false"), "cannot log in (shell /bin/false)"},
        {account(1006, "/bin/bash", QStringLiteral("!$y$j9T$salt$hash")), "locked password"},
        {account(1007, "/bin/bash", QStringLiteral("!")), "locked password"},
        {account(1008, "/bin/bash", QStringLiteral("*")), "locked password"},
        {account(1009, "/bin/bash", {}, today), "has expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account.uid);
        const QString refusal = printAccountRefusal(c.account, uidMin, today);
        // Every string contains the empty string, so a delivered row needs its own check;
        // contains() would accept a wrong refusal.
        if (c.refusal[0] == '\0') {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromLatin1(c.refusal))) << refusal.toStdString();
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("someone ")));
        }
    }
}

TEST(PrintAccountTest, UidMinIsReadFromLoginDefs) {
    EXPECT_EQ(uidMinFromLoginDefs({}), kDefaultUidMin);
    // The commented-out line and SYS_UID_MIN both include the text UID_MIN, so a plain substring
    // search would give 10 or 100 instead of 500.
    EXPECT_EQ(
        uidMinFromLoginDefs({QStringLiteral("# UID_MIN 10"), QStringLiteral("SYS_UID_MIN 100"),
                             QStringLiteral("UID_MIN\t\t\t 500"), QStringLiteral("UID_MAX 6000")}),
        500u);
    EXPECT_EQ(uidMinFromLoginDefs({QStringLiteral("UID_MIN lots")}), kDefaultUidMin);
}

TEST(SpoolRoomTest, NewJobsAreRefusedPastTheCountAndTheSize) {
    QTemporaryDir spool;
    const QString folder = spool.path();
    const SpoolRoom room{3, 1000};
    const auto addJob = [&](int imageBytes, bool taken) {
        const SpoolJobFiles job = newSpoolJob(folder);
        testutil::writeFile(job.image, QByteArray(imageBytes, 'x'));
        // Chopping the four characters of ".ini" lets the claimed name keep the job's stem.
        testutil::writeFile(taken ? job.info.chopped(4) + QStringLiteral(".taken.ini") : job.info,
                            "[TIFF]\r\n");
    };
    const auto refusal = [&](const QString& in) -> QString {
        try {
            checkSpoolRoom(in, room);
            return {};
        } catch (const AppError& e) {
            return e.message();
        }
    };

    addJob(100, false);
    addJob(100, true); // claimed but not taken in yet: still waits
    testutil::writeFile(folder + QStringLiteral("/document-AbCdEf"), QByteArray(5000, 'x'));
    EXPECT_EQ(refusal(folder), QString()) << "a document being copied is no waiting job";
    // The third job reaches the limit of 3 with only 300 image bytes, so the count alone causes
    // the refusal.
    addJob(100, false);
    EXPECT_TRUE(refusal(folder).contains(QStringLiteral("3 print jobs wait in")))
        << refusal(folder).toStdString();

    QTemporaryDir other;
    const SpoolJobFiles big = newSpoolJob(other.path());
    // One image without an info file already uses up the 1000 bytes: reaching the limit refuses,
    // not just passing it.
    testutil::writeFile(big.image, QByteArray(1000, 'x'));
    EXPECT_TRUE(refusal(other.path()).contains(QStringLiteral("(at most 1000 bytes)")))
        << refusal(other.path()).toStdString();
}

} // namespace
