// Sending from the Send Fax dialog against a scripted server or the reference
// server on loopback: what goes out, what is recorded and how failures end.
#include "sendfaxtest.h"

using namespace peers;

// Presses Send and follows the exchange to its end, against a ScriptedPeer that plays a fixed list
// of steps or against a RefServer that stores what it receives. The client logs in, announces
// subject, recipients and page count, and uploads the pages once it is told READY. The tests
// compare the bytes that arrived, the record in the store and the state of the dialog. A failed
// connection or a refused login closes the dialog and leaves a record; a broken upload or an
// unusable image keeps it open and leaves none.
TEST_F(SendFaxDialog, TypedNumberIsSentWithoutAddRecipient) {
    ScriptedPeer peer({waitFor(login()), sendBytes("WELCOME\r\n"),
                       waitFor(announce("Q3", {"4930123@Bob"}, 2)), sendBytes("READY\r\n")});
    TfrmSendFax& d = open(peer.port());
    // Country code, prefix and number are joined, 49, 30 and 123 giving 4930123, and the name
    // comes from ToEdit; the peer waits for exactly "4930123@Bob".
    ui(d).CountryCB->setCurrentIndex(1); // Germany - 49
    ui(d).PrefixEdit->setText(QStringLiteral("30"));
    ui(d).NumberEdit->setText(QStringLiteral("123"));
    ui(d).ToEdit->setText(QStringLiteral("Bob"));
    ui(d).SubjectEdit->setText(QStringLiteral("Q3"));
    // The spy must be connected before the click, because the whole exchange runs inside it.
    QSignalSpy progress(ui(d).UploadProgress, &QProgressBar::valueChanged);
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    // Page k of n while the pages went up; hidden again afterwards.
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[1][0].toInt(), 2);
    EXPECT_EQ(ui(d).UploadProgress->accessibleDescription(), QStringLiteral("Page 2 of 2"));
    EXPECT_TRUE(ui(d).UploadProgress->isHidden());

    const QByteArray got = peer.received();
    const QByteArray head = login() + announce("Q3", {"4930123@Bob"}, 2);
    ASSERT_TRUE(got.startsWith(head));
    // Two page blocks follow, each the extracted one-page TIFF.
    const QByteArray rest = got.mid(head.size());
    ASSERT_GE(rest.size(), 8);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const QList<FaxRecord> records = store->inSubmissionOrder();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].recip, QStringLiteral("4930123@Bob"));
    EXPECT_EQ(records[0].status, 1888);
    EXPECT_EQ(records[0].correlation, kCorr);
    EXPECT_EQ(records[0].serverip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(records[0].subject, QStringLiteral("Q3"));
    // The dialog is only hidden, not destroyed, as the fixture still owns it, so its log can be
    // read after it has closed.
    EXPECT_EQ(items(ui(d).ListBox2), strings({"Connecting...please wait...", "Connected.",
                                              "Sending your fax. Please wait...", "Sending Done.",
                                              "Disconnecting...", "Disconnected."}));
    EXPECT_EQ(ui(d).ListBox2->currentRow(), ui(d).ListBox2->count() - 1);
    EXPECT_EQ(d.destinationNumber(), QStringLiteral("4930123"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SendFaxDialog, CoverPageWithNoteAgainstTheReferenceServer) {
    // Port 0 lets the system pick a free port, which plainPort() then tells.
    RefServer server(
        dir.filePath(QStringLiteral("refserver")),
        strings({"--address", "127.0.0.1", "--plain-port", "0", "--tls-port", "-1", "--quiet"}));
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    TfrmSendFax& d = open(server.plainPort());
    chooseCoverWithNote(d, 1, QStringLiteral("Please call back"));
    ui(d).NumberEdit->setText(QStringLiteral("5550100"));
    ui(d).ToEdit->setText(QStringLiteral("Bob"));
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());

    // The cover page as sent is kept for the delivery report.
    EXPECT_TRUE(
        QFileInfo::exists(user + QStringLiteral("temp/") + kCorr + QStringLiteral("-cover.TIF")));
    const QString folder = dir.filePath(QStringLiteral("refserver/faxes/")) + kCorr;
    // The dialog may close before the server has finished writing, so job.txt is polled until it
    // says complete=1, for ten seconds at most, and its other lines are read only then.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return testutil::readFile(folder + QStringLiteral("/job.txt")).contains("complete=1\n");
        },
        10000));
    const QByteArray job = testutil::readFile(folder + QStringLiteral("/job.txt"));
    // The cover page is counted too: one cover and the two pages of the image.
    EXPECT_TRUE(job.contains("pages=3\n")) << job.toStdString();
    EXPECT_TRUE(job.contains("subject=no subject\n"));
    // The first country of the list applies when none is chosen, so its code 1 is put before
    // 5550100.
    EXPECT_TRUE(job.contains("recipient0=15550100@Bob\n"));
    EXPECT_EQ(tiffutil::readPages(folder + QStringLiteral("/page-000.tif")).size(), 1u);
    // Each line of the note ends in CR LF, the second one of four spaces included.
    EXPECT_EQ(testutil::readFile(user + QStringLiteral("temp/") + kCorr + QStringLiteral(".cvp")),
              QByteArray("Please call back\r\n    \r\n"));
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->inSubmissionOrder()[0].cptype, 1);
    EXPECT_EQ(store->inSubmissionOrder()[0].subject, QStringLiteral("no subject"));
}

TEST_F(SendFaxDialog, SaveTickedWithThreeRecipients) {
    RefServer server(
        dir.filePath(QStringLiteral("refserver")),
        strings({"--address", "127.0.0.1", "--plain-port", "0", "--tls-port", "-1", "--quiet"}));
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    TfrmSendFax& d = open(server.plainPort());
    for (const char* e : {"111@A", "222@B", "3 33@C"})
        d.addRecipient(QString::fromLatin1(e));
    ui(d).ToEdit->setText(QStringLiteral("Carol"));
    ui(d).cbSave->setChecked(true);
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    AddressBook book;
    ASSERT_TRUE(book.read());
    // The saved entry takes its name from ToEdit and its number from the last recipient, with the
    // space removed: "3 33@C" gives 333. An empty book would give an empty string here and fail
    // the comparison rather than read out of range.
    EXPECT_EQ(book.lines().value(book.lines().size() - 1), QStringLiteral("Carol$@#$@#$@#333"));
    // Three recipients make one record, with a summary in place of the numbers.
    ASSERT_EQ(store->count(), 1);
    EXPECT_EQ(store->inSubmissionOrder()[0].status, 7373);
    EXPECT_EQ(store->inSubmissionOrder()[0].recip, QStringLiteral("3-Numbers@Broadcast"));
}

TEST_F(SendFaxDialog, NoConnectionAndRefusedCredentialsCloseWithARecord) {
    {
        TfrmSendFax& d = open(freePort("127.0.0.1"));
        d.addRecipient(QStringLiteral("5550100@Bob"));
        ui(d).ToEdit->setText(QStringLiteral("Bob"));
        QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Cannot connect to the server.")));
        ASSERT_EQ(store->count(), 1);
        EXPECT_EQ(store->inSubmissionOrder()[0].status, 555);
        // No server was reached, so the record names none.
        EXPECT_EQ(store->inSubmissionOrder()[0].serverip, QString());
    }
    {
        ScriptedPeer peer({waitFor(login()), sendBytes("_USER_UNAUTH_\r\n")});
        TfrmSendFax& d = open(peer.port());
        d.addRecipient(QStringLiteral("5550100@Bob"));
        QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
        // Nothing may follow the login once it is refused: neither the announcement nor any page.
        EXPECT_EQ(peer.received(), login());
        EXPECT_FALSE(d.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("User not authorized!")));
        // The store still holds the record of the first block, so this one is the second, at index
        // 1.
        ASSERT_EQ(store->count(), 2);
        EXPECT_EQ(store->inSubmissionOrder()[1].status, 9999);
    }
}

TEST_F(SendFaxDialog, SecondClickNeverStartsASecondExchange) {
    // The server answers the login only once the second clicks were tried.
    std::atomic<bool> clickedAgain{false};
    // Holding back the login answer keeps the first exchange waiting while the further clicks are
    // tried. The flag is atomic because the peer waits on it while the dialog's side sets it.
    ScriptedPeer peer({waitFor(login()), waitUntil(clickedAgain), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 2)), sendBytes("READY\r\n")});
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    int nested = 0;
    // While the first exchange waits: clicks, Escape, the title bar, and the
    // handler called directly.
    QObject::connect(ui(d).ListBox2->model(), &QAbstractItemModel::rowsInserted, &d, [&] {
        // Runs on every new log line but goes on only at the second one, so the checks are made
        // once, when the connection stands and the login is unanswered.
        if (ui(d).ListBox2->count() != 2) // "Connected."
            return;
        EXPECT_FALSE(ui(d).SendButton->isEnabled());
        EXPECT_FALSE(ui(d).CloseButton->isEnabled());
        EXPECT_TRUE(ui(d).ToEdit->isReadOnly());
        EXPECT_TRUE(ui(d).SubjectEdit->isReadOnly());
        EXPECT_FALSE(ui(d).lstRecips->isEnabled());
        EXPECT_FALSE(ui(d).CoverPageBtn->isEnabled());
        ui(d).SendButton->click();
        // A click on a disabled button does nothing in Qt, so the handler is also called directly
        // to show that it refuses a second start by itself.
        d.SendButtonClick();
        QTest::keyClick(&d, Qt::Key_Escape);
        d.close();
        EXPECT_TRUE(d.isVisible());
        ++nested;
        // Comes last, since it lets the peer answer and the exchange go on; set earlier, the
        // attempts above might run after the wait was over.
        clickedAgain = true;
    });
    // Both clicks are queued so that the second is delivered by the event loop while the first is
    // still being handled. A direct click would return only after the exchange had ended.
    QMetaObject::invokeMethod(ui(d).SendButton, &QAbstractButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(ui(d).SendButton, &QAbstractButton::click, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 15000);
    // Both queued clicks have been delivered by now; run whatever they posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(store->count(), 1);
    const QByteArray head = login() + announce("no subject", {"5550100@"}, 2);
    EXPECT_TRUE(peer.received().startsWith(head));
}

TEST_F(SendFaxDialog, ServerClosingAfterReadyLeavesTheDialogUsable) {
    ScriptedPeer peer({waitFor(login()), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 40)), sendBytes("READY\r\n"),
                       closeNow()});
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    // A large image, so the upload is still going when the server closes.
    writeImage(image, 40, 2000); // 17 MB: more than the socket buffers hold
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    // The upload broke off, so no record is made, and the user can send again from the same
    // dialog.
    EXPECT_EQ(store->count(), 0);
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(ui(d).SendButton->isEnabled());
    EXPECT_TRUE(ui(d).CloseButton->isEnabled());
    EXPECT_FALSE(ui(d).ToEdit->isReadOnly());
    EXPECT_TRUE(ui(d).lstRecips->isEnabled());
    EXPECT_FALSE(d.isSending());
    EXPECT_FALSE(ui(d).UploadProgress->isVisible());
    // Even after the broken upload the log has to end with the two lines of an orderly disconnect.
    EXPECT_EQ(items(ui(d).ListBox2).mid(items(ui(d).ListBox2).size() - 2),
              strings({"Disconnecting...", "Disconnected."}));
    // Closing is blocked during an exchange, so this shows that the block was lifted after the
    // failure.
    QTest::mouseClick(ui(d).CloseButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(SendFaxDialog, AcceptedFaxWhoseRecordCannotBeWrittenStillCloses) {
    ScriptedPeer peer({waitFor(login()), sendBytes("OK\r\n"),
                       waitFor(announce("no subject", {"5550100@"}, 2)), sendBytes("NO\r\n")});
    // The peer answers this announcement with NO instead of READY, and the dialog must still end
    // as Accepted.
    TfrmSendFax& d = open(peer.port());
    d.addRecipient(QStringLiteral("5550100@"));
    // The record file's folder is gone: the write fails after the server took the fax.
    ASSERT_TRUE(QDir(user + QStringLiteral("fax")).removeRecursively());
    QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The record is written on the store's writer; its failure is shown once made.
    QList<Dialogs::Shown> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // takeShown() empties its list, so what each poll takes is added up; otherwise a
            // message could be taken and lost.
            shown += Dialogs::takeShown();
            return !shown.isEmpty();
        },
        10000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Unable to write to")));
}

TEST_F(SendFaxDialog, ImageThatIsNotAFaxIsRefusedAtSend) {
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const QByteArray& content) {
        SCOPED_TRACE(content.isEmpty() ? "no image file" : "not a TIFF");
        // The dialog is opened while the image is still in place and the file is changed
        // afterwards, so it is the check made at Send that has to find the fault.
        TfrmSendFax& d = open(freePort("127.0.0.1"));
        // Empty content stands for a missing file, not for a file of zero bytes.
        if (content.isEmpty())
            QFile::remove(image);
        else
            testutil::writeFile(image, content);
        d.addRecipient(QStringLiteral("5550100@"));
        QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
        EXPECT_TRUE(d.isVisible());
        // Not even "Connecting..." was logged, so the image is refused before the server is
        // contacted.
        EXPECT_EQ(ui(d).ListBox2->count(), 0);
        EXPECT_EQ(store->count(), 0);
    };
    for (const QByteArray& content : {QByteArray("not a tiff at all"), QByteArray()})
        row(content);
}
