// The cabinet's delivery report: "Save Delivery Report..." on selected faxes,
// read back as text from the PDF.
#include "cabinettest.h"
#include "correlation.h"
#include "dialogs.h"
#include "faxserver.h"
#include "pollpeer.h"
#include "queue.h"
#include "settings.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using faxserver::correlation;

// Each test works on a visible cabinet with its own status captions and sender data. Tests add
// records to the store, cause a report through the menu action or a poll, and read the PDF back
// with pdfText.
class QueueReports : public CabinetTest {
protected:
    void SetUp() override {
        CabinetTest::SetUp();
        testutil::writeFile(program() + QStringLiteral("ini/Status.ini"),
                            "[1888]\r\nCaption=Pending\r\n[1]\r\nCaption=Delivered\r\n"
                            "[*]\r\nCaption=Unknown status\r\n");
        // These three values come back in each report as "Ann Sender, Example Ltd, fax 4930999".
        testutil::writeFile(
            user() + QStringLiteral("params.ini"),
            "[SETT]\r\nNAME=Ann Sender\r\nCOMPANY=Example Ltd\r\nMYFAX=4930999\r\n");
        // Created after both ini files, so they are in place whenever the window reads them.
        w = std::make_unique<TfrmQueue>();
        w->show();
    }
    // Destroys the window before the base class and its folders go.
    void TearDown() override { w.reset(); }

    // A page with ink, so its picture shows something.
    static void writeFax(const QString& path, int pages) {
        std::vector<tiffutil::PageToWrite> specs(static_cast<size_t>(pages));
        for (tiffutil::PageToWrite& p : specs) {
            p.width = 1728;
            p.height = 400;
            p.dpi = 200.f;
            p.ink = [](uint32_t x, uint32_t y) { return (x / 40 + y / 40) % 2 == 0; };
        }
        tiffutil::writeTiff(path, specs);
    }
    void selectRows(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = ui(*w).ListView1->selectionModel();
        // Select without Clear adds to the present selection, and Rows widens the cell in column 0
        // to its whole row. The rows must already be in the list, so fillFaxList has to come
        // first.
        for (const int row : rows)
            selection->select(w->parts().faxList->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QAction* reportAction() const { return form::formControl<QAction>(*w, "SaveDeliveryReport1"); }

    std::unique_ptr<TfrmQueue> w;
};

// The text of a PDF through poppler's pdftotext; nullopt without the tool.
std::optional<QString> pdfText(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // No value means that the tool is missing, which callers can tell from a PDF without text.
    if (tool.isEmpty())
        return std::nullopt;
    QProcess p;
    // The "-" sends the text to standard output, and -layout keeps a label and its value on one
    // line, which the search for "Pages" and its number needs.
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(QueueReports, SeveralFaxesGiveOnePageEachWithTheirFieldsAsText) {
    // A delivered fax with its image and kept cover page, and a pending one
    // whose image was deleted.
    const QString delivered = correlation(1);
    // No image is written under this correlation, which gives the same state as a deleted one.
    const QString gone = correlation(2);
    writeFax(*jobFilePath(delivered, JobFile::Image), 3);
    // The report is expected to give 3 pages, so this cover page is not added to the image's
    // count.
    writeFax(*jobFilePath(delivered, JobFile::CoverPage), 1);
    w->parts().store->saveFaxInfo(QStringLiteral("15550100199@Bob Receiver"),
                                  QStringLiteral("Offer"), FaxStatus::Pending, delivered,
                                  QStringLiteral("127.0.0.1"), 1, 1, QString());
    w->parts().store->saveFaxInfo(QStringLiteral("4930123@Carl"), QStringLiteral("Terms"),
                                  FaxStatus::Pending, gone, QStringLiteral("127.0.0.1"), 0, 1,
                                  QString());
    // Submission order puts the oldest record first, so index 0 is the fax to Bob. The list and
    // the report show the newest first instead.
    const qint64 row = w->parts().store->inSubmissionOrder()[0].rowId;
    w->parts().store->setStatuses({{row, FaxStatus::Delivered}}, {});
    // Brings the new records and the changed status into the list before rows are selected.
    w->fillFaxList();

    // Nothing selected: the usual warning, nothing written.
    reportAction()->trigger();
    // Also takes the warning away, so the later check for no messages concerns the second trigger
    // alone.
    ASSERT_EQ(Dialogs::takeShown().size(), 1);

    selectRows({0, 1});
    const QString chosen = path(QStringLiteral("report"));
    // The answer has to be queued before the action asks for a file name. It has no ending, and
    // the report is expected to add ".pdf".
    Dialogs::queueFileName(chosen);
    reportAction()->trigger();
    const QString written = chosen + QStringLiteral(".pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(written); }, 20000));
    EXPECT_TRUE(testutil::readFile(written).startsWith("%PDF-"));
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());

    const std::optional<QString> text = pdfText(written);
    // Skips only what needs the text. The checks on the file itself have already run.
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // pdftotext ends every page with a form feed: one page per fax, newest first.
    const QStringList pages = text->split(u'\f', Qt::SkipEmptyParts);
    // The form feed after the last page leaves an empty part, which the split drops: two pages
    // give two parts, not three.
    ASSERT_EQ(pages.size(), 2) << text->toStdString();
    const QString& newest = pages[0];
    const QString& oldest = pages[1];
    for (const QString& page : pages) {
        EXPECT_TRUE(page.contains(QStringLiteral("Delivery Report")));
        EXPECT_TRUE(page.contains(QStringLiteral("Ann Sender, Example Ltd, fax 4930999")));
    }
    // The stored "15550100199@Bob Receiver" is split at the @ into the number and the name in
    // brackets.
    EXPECT_TRUE(oldest.contains(QStringLiteral("15550100199 (Bob Receiver)")));
    EXPECT_TRUE(oldest.contains(QStringLiteral("Offer"))) << oldest.toStdString();
    EXPECT_TRUE(oldest.contains(QStringLiteral("Delivered (code 1)")));
    EXPECT_TRUE(oldest.contains(delivered));
    EXPECT_TRUE(oldest.contains(QRegularExpression(QStringLiteral("Pages\\s+3"))));
    EXPECT_FALSE(oldest.contains(QStringLiteral("not recorded")));
    EXPECT_FALSE(oldest.contains(QStringLiteral("was deleted")));
    EXPECT_TRUE(newest.contains(QStringLiteral("4930123 (Carl)")));
    EXPECT_TRUE(newest.contains(QStringLiteral("Pending (no final status yet)")))
        << newest.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("The fax image was deleted.")));
    EXPECT_TRUE(newest.contains(QStringLiteral("Sent without a cover page.")));
}

// With the Settings switch on, a poll that learns of a delivery saves that
// fax's report in the reports folder by itself; other outcomes save none.
TEST_F(QueueReports, DeliveredFaxesGetAReportOfTheirOwnWhenSwitchedOn) {
    using pollpeer::Act;
    // The window already exists at this point, so the switch has to take effect without a restart.
    writeAutoDeliveryReport(true);
    const QString delivered = correlation(1);
    const QString busy = correlation(2);
    writeFax(*jobFilePath(delivered, JobFile::Image), 1);
    w->parts().store->saveFaxInfo(QStringLiteral("15550100199@Bob"), QStringLiteral("s"),
                                  FaxStatus::Pending, delivered, QStringLiteral("127.0.0.1"), 0, 1,
                                  QString());
    w->parts().store->saveFaxInfo(QStringLiteral("4930123@Carl"), QStringLiteral("s"),
                                  FaxStatus::Pending, busy, QStringLiteral("127.0.0.1"), 0, 1,
                                  QString());
    // One poll learns both outcomes, so the busy fax shows that a final status alone does not
    // cause a report.
    pollpeer::PollPeer peer({{delivered.toLatin1(), {Act::Answer, FaxStatus::Delivered}},
                             {busy.toLatin1(), {Act::Answer, FaxStatus::Busy}}});
    ASSERT_NE(peer.port(), 0);
    StatusPoll::Options o = w->parts().statusPoll->options();
    o.query.tls = false;
    o.query.port = peer.port();
    w->parts().statusPoll->setOptions(o);
    w->getStatusTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->pollRunning(); }, 20000));

    const QDir reports(user() + QStringLiteral("reports"));
    // The report may appear after the poll has ended, so it is waited for separately. A folder
    // that does not exist yet simply lists no files.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !reports.entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); },
        20000));
    // Listed without the *.pdf filter, so a leftover file of any other kind would also break the
    // count of one.
    const QStringList saved = reports.entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << saved.join(u' ').toStdString();
    EXPECT_TRUE(saved[0].startsWith(QStringLiteral("delivery-")));
    // The correlation ties the report to the delivered fax. The part of the name between the
    // prefix and the correlation is left unchecked.
    EXPECT_TRUE(saved[0].endsWith(u'-' + delivered + QStringLiteral(".pdf")));
    // Without pdftotext only the text goes unchecked, and the test still counts as run.
    if (const std::optional<QString> text = pdfText(reports.filePath(saved[0]))) {
        EXPECT_TRUE(text->contains(QStringLiteral("15550100199 (Bob)")));
        EXPECT_TRUE(text->contains(QStringLiteral("Delivered (code 1)")));
    }
    Dialogs::takeBalloons();
}

} // namespace
