// "Send a document..." and files dropped on the cabinet: the documents are
// rendered as faxdesk-print renders them into one print job, which ends in the
// Send Fax dialog; a file that cannot be sent is told and leaves nothing behind.
#include "cabinettest.h"
#include "dialogs.h"
#include "documentjob.h"
#include "faxconvert.h"
#include "printspool.h"
#include "queue.h"
#include "scopedenv.h"
#include "sendfax.h"
#include "testutil.h"
#include "windowtest.h"

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QueueDocuments : public CabinetTest {
protected:
    void SetUp() override {
        CabinetTest::SetUp();
        // The print spool lies below HOME.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home"))));
        home = std::make_unique<testutil::ScopedEnv>("HOME", path(QStringLiteral("home")).toUtf8());
        storeCredentials();
    }

    QString pdf(const QString& name, int pages) {
        const QString file = path(name);
        QPdfWriter writer(file);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.drawText(QPointF(500, 500), QStringLiteral("Page %1").arg(page + 1));
        }
        return file;
    }
    QString png(const QString& name) {
        const QString file = path(name);
        QImage image(600, 800, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(100, 100, 300, 200, Qt::black);
        image.save(file, "PNG");
        return file;
    }

    // The pages of the fax image the Send Fax dialog opens with.
    int pagesInSendFaxDialog(TfrmQueue& w, const std::function<void()>& send) {
        int pages = -1;
        windowtest::whenShown<TfrmSendFax>([&](TfrmSendFax* dialog) {
            pages = CountTiffPages(dialog->imagePath());
            dialog->reject();
        });
        send();
        (void)QTest::qWaitFor([&] { return pages >= 0; }, 60000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.parts().printJobs->isEmpty(); }, 5000));
        return pages;
    }

    // Files left in the print spool and the user's temp folder.
    QStringList leftovers() const {
        QStringList files;
        for (const QString& folder :
             QStringList{printSpoolFolder(), user() + QStringLiteral("temp")})
            for (const QString& name :
                 QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                files << folder + u'/' + name;
        return files;
    }

    std::unique_ptr<testutil::ScopedEnv> home;
};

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
