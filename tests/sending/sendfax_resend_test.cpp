// The Send Fax dialog opened to resend a stored fax.
#include "sendfaxtest.h"

using namespace peers;

// Opens the dialog with a resend request and checks what it restores from the store: recipient,
// name, subject, cover choice and a copy of the image under a new correlation. The record and any
// note file are put in place first, since the dialog is filled from them as it opens. The second
// test uses records that can be restored only in part and checks that the rest still arrives.
TEST_F(SendFaxDialog, ResendRestoresTheStoredFax) {
    store->saveFaxInfo(QStringLiteral("15550100199@Bob"), QStringLiteral("Quarterly"), 1888, kCorr,
                       QStringLiteral("127.0.0.1"), 2, 1, QString());
    writeCoverNote(user + QStringLiteral("temp/") + kCorr + QStringLiteral(".cvp"),
                   {QStringLiteral("Call me"), QStringLiteral("    ")});
    dialog = std::make_unique<TfrmSendFax>(
        *store, SendFaxRequest{.correlation = kCorr, .resend = true}, nullptr);
    TfrmSendFax& d = *dialog;
    d.show();

    EXPECT_NE(d.correlation(), kCorr);
    EXPECT_EQ(d.correlation().size(), 32);
    EXPECT_EQ(d.correlation(), d.correlation().toUpper());
    EXPECT_EQ(d.imagePath(),
              user + QStringLiteral("temp/") + d.correlation() + QStringLiteral(".TIF"));
    EXPECT_EQ(testutil::readFile(d.imagePath()), testutil::readFile(image));
    EXPECT_EQ(items(ui(d).lstRecips), QStringList{QStringLiteral("15550100199@Bob")});
    EXPECT_EQ(ui(d).ToEdit->text(), QStringLiteral("Bob"));
    EXPECT_EQ(ui(d).SubjectEdit->text(), QStringLiteral("Quarterly"));
    EXPECT_EQ(d.coverChoice(), (CoverChoice{2, strings({"Call me", "    "})}));
    // The selection window opens on the stored kind.
    windowtest::whenShown<TFrmCVPage>([](TFrmCVPage* cover) {
        EXPECT_EQ(ui(*cover).CoverPageRG->itemIndex(), 2);
        EXPECT_TRUE(ui(*cover).TextOnCVBtn->isEnabled());
        cover->close();
    });
    // The callback above has to be registered before this click opens the cover window. It closes
    // the window without choosing anything, so the stored kind must still be set afterwards.
    QTest::mouseClick(ui(d).CoverPageBtn, Qt::LeftButton);
    EXPECT_EQ(d.coverChoice().kind, 2);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, ResendOfABroadcastAndOfDamagedRecords) {
    const QString broadcastCorr = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    store->saveFaxInfo(QStringLiteral("3-Numbers@Broadcast"), QStringLiteral("All"), 7373,
                       broadcastCorr, QStringLiteral("127.0.0.1"), 0, 1, QString());
    // A record whose note file is gone, and one whose fields are out of range.
    const QString noNote = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    store->saveFaxInfo(QStringLiteral("1@x"), QStringLiteral("s"), 1888, noNote, QString(), 1, 1,
                       QString());
    const QString odd = QStringLiteral("../../outside");
    store->saveFaxInfo(QStringLiteral("2@y"), QStringLiteral("t"), 1888, odd, QString(), 7, 1,
                       QString());

    // Each call replaces the fixture's dialog and destroys the one before, so a returned reference
    // is valid only until the next call.
    auto resend = [&](const QString& corr) -> TfrmSendFax& {
        dialog = std::make_unique<TfrmSendFax>(
            *store, SendFaxRequest{.correlation = corr, .resend = true}, nullptr);
        dialog->show();
        return *dialog;
    };
    {
        TfrmSendFax& d = resend(broadcastCorr);
        // The record holds just the summary "3-Numbers@Broadcast", not the numbers themselves, so
        // there is nothing to put in the list.
        EXPECT_EQ(ui(d).lstRecips->count(), 0);
        EXPECT_EQ(ui(d).ToEdit->text(), QStringLiteral("Broadcast"));
        EXPECT_NE(d.correlation(), broadcastCorr);
        EXPECT_TRUE(Dialogs::takeShown().isEmpty());
        // The user must add recipients first.
        QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
        EXPECT_EQ(Dialogs::takeShown().size(), 1); // the image copy is missing: count error
    }
    {
        // The missing note is reported; the later steps still run.
        TfrmSendFax& d = resend(noNote);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.contains(noNote + QStringLiteral(".cvp")));
        EXPECT_NE(d.correlation(), noNote);
        EXPECT_EQ(ui(d).CountryCB->count(), 3);
        // The stored kind is kept although its note could not be read; only the note's lines are
        // empty.
        EXPECT_EQ(d.coverChoice(), (CoverChoice{1, {}}));
    }
    {
        TfrmSendFax& d = resend(odd);
        Dialogs::takeShown();
        // Kind 7 is out of range, so the default choice takes its place, while the recipient is
        // still restored.
        EXPECT_EQ(d.coverChoice(), CoverChoice());
        EXPECT_EQ(items(ui(d).lstRecips), QStringList{QStringLiteral("2@y")});
        // 32 digits and the four characters of ".TIF" make 36, so the name comes from the new
        // correlation and not from "../../outside".
        EXPECT_EQ(d.imagePath().section(u'/', -1).size(), 36); // <32 hex>.TIF
    }
}
