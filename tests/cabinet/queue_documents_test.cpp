// "Send a document..." and files dropped on the cabinet: the documents are
// rendered as faxdesk-print renders them into one print job, which ends in the
// Send Fax dialog; a file that cannot be sent is told and leaves nothing behind.
#include "documentjob.h"
#include "documenttest.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using QueueDocuments = DocumentTest;

TEST_F(QueueDocuments, SendADocumentEndsInTheSendFaxDialogWithItsPages) {
    TfrmQueue w;
    Dialogs::queueFileName(pdf(QStringLiteral("letter.pdf"), 3));
    EXPECT_EQ(pagesInSendFaxDialog(w, [&] { ui(w).btnSendDocument->trigger(); }), 3);
    Dialogs::queueFileName(png(QStringLiteral("photo.png")));
    EXPECT_EQ(pagesInSendFaxDialog(w, [&] { ui(w).SendDocument1->trigger(); }), 1);
    EXPECT_EQ(ui(w).btnSendDocument->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

// A path handed to faxdesk on its command line is a driver info file when it
// names the rendered image; any other existing file is a document to send.
TEST_F(QueueDocuments, AHandedPathIsADocumentUnlessItIsADriverInfoFile) {
    const QString info = path(QStringLiteral("job.ini"));
    testutil::writeFile(info, "[TIFF]\r\nFile0=/tmp/job.tif\r\n");
    const QString otherIni = path(QStringLiteral("notes.ini"));
    testutil::writeFile(otherIni, "[Notes]\r\nText=call back\r\n");
    const QString large = path(QStringLiteral("large.txt"));
    testutil::writeFile(large, "[TIFF]\nFile0=/tmp/job.tif\n" + QByteArray(100 * 1024, 'x'));
    const struct {
        QString path;
        bool document;
    } cases[] = {
        {info, false},
        {path(QStringLiteral("missing.ini")), false},
        {png(QStringLiteral("photo.png")), true},
        {pdf(QStringLiteral("letter.pdf"), 1), true},
        {otherIni, true},
        {large, true},
        {dir.path(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDocumentToSend(c.path), c.document) << c.path.toStdString();
}

// Several files dropped at once make one fax of all their pages, in order, as
// faxdesk-print does with several files.
TEST_F(QueueDocuments, FilesDroppedOnTheCabinetMakeOneFax) {
    TfrmQueue w;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pdf(QStringLiteral("a.pdf"), 2)),
                  QUrl::fromLocalFile(png(QStringLiteral("b.png")))});
    const int pages = pagesInSendFaxDialog(w, [&] {
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(20, 60), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(20, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        EXPECT_TRUE(drop.isAccepted());
    });
    EXPECT_EQ(pages, 3);

    // Anything but local files is not taken.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.pdf"))});
    QDragEnterEvent enter(QPoint(20, 60), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(QueueDocuments, AFileThatCannotBeSentIsToldAndLeavesNothingBehind) {
    QDir().mkpath(path(QStringLiteral("folder")));
    testutil::writeFile(path(QStringLiteral("empty.pdf")), "");
    testutil::writeFile(path(QStringLiteral("unknown.bin")), QByteArray("\x01\x02\x03\x00\xff", 5));
    testutil::writeFile(path(QStringLiteral("broken.pdf")), "%PDF-1.4\nnot really\n");
    TfrmQueue w;
    for (const char* name : {"folder", "empty.pdf", "unknown.bin", "broken.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromLatin1(name));
        w.sendDocuments({file});
        QList<Dialogs::Shown> shown;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !(shown += Dialogs::takeShown()).isEmpty(); }, 60000));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, Dialogs::Icon::Warning);
        EXPECT_TRUE(shown[0].text.contains(QString::fromLatin1(name)))
            << shown[0].text.toStdString();
        EXPECT_TRUE(w.parts().printJobs->isEmpty());
        EXPECT_EQ(leftovers(), QStringList());
    }
}

} // namespace
