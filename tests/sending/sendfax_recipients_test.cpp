// The Send Fax dialog's recipient list: an empty list and broadcast lists.
#include "sendfaxtest.h"

using namespace peers;

// Works the recipient list through the widgets: Send with nothing entered, then broadcast lists
// loaded from files, both good and unreadable. A test queues a file name with Dialogs before it
// clicks the load button, and afterwards takes the messages shown and compares the list's
// "number@name" entries.
TEST_F(SendFaxDialog, EmptyListIsRefusedAndNothingSent) {
    TfrmSendFax& d = open(freePort("127.0.0.1"));
    // Enter in a field presses Send, the default button.
    QTest::keyClick(ui(d).ToEdit, Qt::Key_Return);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("You have to enter a destination number first."));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(store->count(), 0);
    // An exchange logs its steps in this list, so an empty one shows that the refusal came before
    // any attempt to connect.
    EXPECT_EQ(ui(d).ListBox2->count(), 0);
    EXPECT_TRUE(ui(d).SendButton->isEnabled());
}

TEST_F(SendFaxDialog, BroadcastListRules) {
    struct Case {
        const char* name;
        QByteArray file;
        // True writes NODUPSCHECK=1, and lines that are no number are then kept: "letters" becomes
        // "letters@" and a blank line "@". Without it both are dropped. The line end that closes
        // the file adds no entry in either case.
        bool noDups;
        std::vector<const char*> before;
        std::vector<const char*> expected;
    };
    // In the last row the literal is split after the mark because a hex escape takes in every hex
    // digit that follows, so the digits of 111 would become part of it.
    const QList<Case> cases{
        {"four lines",
         "15550100199\r\n(555) 010-0199\r\n5550100=Bob Smith\r\nletters\r\n",
         false,
         {},
         {"15550100199@", "5550100199@", "5550100@Bob Smith"}},
        {"no duplicate check",
         "15550100199\r\nletters\r\n\r\n5550100=Bob\r\n",
         true,
         {},
         {"15550100199@", "letters@", "@", "5550100@Bob"}},
        {"spaced number before =", "555 0100=Bob\r\n", false, {}, {}},
        {"long name cut to 20",
         "5550100=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n",
         false,
         {},
         {"5550100@ABCDEFGHIJKLMNOPQRST"}},
        {"duplicates ignoring case",
         "5550100=bob\r\n5550100=BOB\r\n",
         false,
         {"5550100@Bob"},
         {"5550100@Bob"}},
        {"LF, CR and a UTF-8 mark",
         "\xEF\xBB\xBF"
         "111\n222\r333\r\n",
         false,
         {"9@x"},
         {"9@x", "111@", "222@", "333@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, so that one row's NODUPSCHECK does not carry over to the
        // next.
        writeProgramSettings(QStringLiteral("127.0.0.1"), false,
                             c.noDups ? QStringLiteral("[SETT]\r\nNODUPSCHECK=1\r\n") : QString());
        TfrmSendFax& d = open();
        for (const char* e : c.before)
            d.addRecipient(QString::fromUtf8(e));
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        testutil::writeFile(path, c.file);
        Dialogs::queueFileName(path);
        QTest::mouseClick(ui(d).btnLoadBroadcastList, Qt::LeftButton);
        QStringList expected;
        for (const char* e : c.expected)
            expected << QString::fromUtf8(e);
        EXPECT_EQ(items(ui(d).lstRecips), expected);
        // The number reported is the length of the whole list, not of the file: in the last row
        // one entry was there before and three are loaded, so it says 4.
        EXPECT_EQ(texts(Dialogs::takeShown()),
                  QStringList{QString::number(expected.size()) +
                              QStringLiteral(" destination numbers successfuly loaded from your "
                                             "broadcast list.")});
    }
}

TEST_F(SendFaxDialog, BadBroadcastListsAddNothing) {
    TfrmSendFax& d = open();
    d.addRecipient(QStringLiteral("1@a"));
    // Binary garbage (with digits in it) and a file that is gone.
    QByteArray binary("\x7f"
                      "ELF\x02\x01\x01",
                      7);
    // Each round adds a line that contains 123, so a loader that merely looked for digits would
    // find entries here. The explicit length of 7 keeps the leading zero byte.
    for (int i = 0; i < 2000; ++i)
        binary += QByteArray("\0\x01"
                             "123\n\xff",
                             7);
    testutil::writeFile(dir.filePath(QStringLiteral("bin.txt")), binary);
    for (const QString& name :
         {dir.filePath(QStringLiteral("bin.txt")), dir.filePath(QStringLiteral("gone.txt"))}) {
        SCOPED_TRACE(name.toStdString());
        Dialogs::queueFileName(name);
        QTest::mouseClick(ui(d).btnLoadBroadcastList, Qt::LeftButton);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral("successfuly")));
        EXPECT_EQ(items(ui(d).lstRecips), QStringList{QStringLiteral("1@a")});
        EXPECT_TRUE(ui(d).btnLoadBroadcastList->isEnabled());
    }

    // A large list loads whole, the duplicate test included.
    QByteArray big;
    // The remainder makes the last 40000 lines repeat earlier ones: 60000 different numbers and
    // the "1@a" from above give 60001 entries.
    for (int i = 0; i < 100000; ++i)
        big += QByteArray::number(5550000000LL + i % 60000) + "\r\n";
    testutil::writeFile(dir.filePath(QStringLiteral("big.txt")), big);
    Dialogs::queueFileName(dir.filePath(QStringLiteral("big.txt")));
    QTest::mouseClick(ui(d).btnLoadBroadcastList, Qt::LeftButton);
    EXPECT_EQ(ui(d).lstRecips->count(), 60001);
    EXPECT_EQ(texts(Dialogs::takeShown()).value(0).left(6), QStringLiteral("60001 "));
}
