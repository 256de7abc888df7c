#pragma once
// The fixture of the tests of documents sent from the program: a home folder
// below the temporary folder (the print spool lies below it), the reference
// server's credentials, small documents made on the spot, the pages of the
// Send Fax dialog a job opens, and the files a job leaves behind.

#include "cabinettest.h"
#include "dialogs.h"
#include "imaging/faxconvert.h"
#include "printspool.h"
#include "queue.h"
#include "scopedenv.h"
#include "sendfax.h"
#include "testutil.h"
#include "windowtest.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <functional>
#include <memory>

class DocumentTest : public CabinetTest {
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
    // An image of a black box on white, in the format Qt's writer `format`
    // names ("PNG", "JPEG", "BMP").
    QString image(const QString& name, const char* format = "PNG") {
        const QString file = path(name);
        QImage picture(600, 800, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter(&picture).fillRect(100, 100, 300, 200, Qt::black);
        EXPECT_TRUE(picture.save(file, format)) << format;
        return file;
    }
    QString png(const QString& name) { return image(name, "PNG"); }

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
