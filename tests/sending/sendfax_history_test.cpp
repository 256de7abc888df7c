// The recipient history in the Send Fax dialog: the line below the list and
// the entries' tool tips, from the cabinet's records.
#include "sendfaxtest.h"

#include "recipienthistory.h"

#include <QHelpEvent>
#include <QToolTip>

namespace {

class SendFaxHistory : public SendFaxDialog {
protected:
    void SetUp() override {
        SendFaxDialog::SetUp();
        const QString captions = QStringLiteral("ini/Status.ini");
        testutil::writeFile(program + captions,
                            testutil::readFile(testutil::sourceDir() + "/data/" + captions));
    }
    QLabel* historyLine(const TfrmSendFax& d) const { return ui(d).lblHistory; }
    // The line once the dialog has caught up with its list (bounded).
    QString lineWhen(const TfrmSendFax& d, const QString& part) const {
        EXPECT_TRUE(QTest::qWaitFor([&] { return historyLine(d)->text().contains(part); }, 5000))
            << "waited for " << part.toStdString()
            << ", line: " << historyLine(d)->text().toStdString();
        return historyLine(d)->text();
    }
};

TEST_F(SendFaxHistory, LineWarnsOfAFailureAndTheSameDocumentWithoutHoldingSendBack) {
    const QString other = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    store->saveFaxInfo(QStringLiteral("+1 (555) 010-0199@Bob"), QStringLiteral("s"),
                       FaxStatus::Pending, other, QStringLiteral("127.0.0.1"), 0, 1, QString(), {},
                       faxDocumentHash(image));
    const qint64 row = store->inSubmissionOrder()[0].rowId;
    store->setStatuses({{row, FaxStatus::Busy}}, {});
    store->saveFaxInfo(QStringLiteral("4930123@Ann"), QStringLiteral("s"), FaxStatus::Pending,
                       kCorr, QStringLiteral("127.0.0.1"), 0, 1, QString());

    TfrmSendFax& d = open();
    // Typed with the first country of the list, United States - 1.
    ui(d).NumberEdit->setText(QStringLiteral("5550100199"));
    QTest::mouseClick(ui(d).AddButton, Qt::LeftButton);
    const QString line = lineWhen(d, QStringLiteral("(1 more)"));
    // Cut to the label's two lines; the tool tip has every warning whole.
    EXPECT_TRUE(line.startsWith(QStringLiteral("The last fax to 15550100199 failed: Busy")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("(1 more)"))) << line.toStdString();
    const QStringList all = historyLine(d)->toolTip().split(u'\n');
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].startsWith(QStringLiteral("The last fax to 15550100199 failed: Busy (")));
    EXPECT_TRUE(all[1].startsWith(QStringLiteral("This document went to 15550100199 already")));
    EXPECT_TRUE(ui(d).SendButton->isEnabled());

    // A recipient without warnings: the line tells the current entry's last fax.
    ui(d).lstRecips->setCurrentRow(0);
    QTest::mouseClick(ui(d).btnDeleteNumber, Qt::LeftButton);
    d.addRecipient(QStringLiteral("49 30 123@Ann"));
    ui(d).lstRecips->setCurrentRow(0);
    EXPECT_TRUE(lineWhen(d, QStringLiteral("Last fax: ")).endsWith(QStringLiteral(", Pending")));
    EXPECT_TRUE(historyLine(d)->toolTip().isEmpty());
    d.addRecipient(QStringLiteral("777@"));
    ui(d).lstRecips->setCurrentRow(1);
    EXPECT_EQ(lineWhen(d, QStringLiteral("No fax")),
              QStringLiteral("No fax went to this number before."));

    // Each entry's tool tip tells its own last fax.
    QWidget* viewport = ui(d).lstRecips->viewport();
    const QPoint at = ui(d).lstRecips->visualItemRect(ui(d).lstRecips->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::text().endsWith(QStringLiteral(", Pending")))
        << QToolTip::text().toStdString();
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

// The record of a send carries the document's hash, so the next dialog for
// the same image knows it; a fax that never left is no duplicate but a failure.
TEST_F(SendFaxHistory, SentRecordCarriesTheDocumentHash) {
    {
        TfrmSendFax& d = open(peers::freePort("127.0.0.1"));
        d.addRecipient(QStringLiteral("5550100@Bob"));
        QTest::mouseClick(ui(d).SendButton, Qt::LeftButton);
        ASSERT_EQ(Dialogs::takeShown().size(), 1); // cannot connect
        ASSERT_EQ(store->count(), 1);
        EXPECT_EQ(store->inSubmissionOrder()[0].pagesHash, faxDocumentHash(image));
        EXPECT_EQ(store->inSubmissionOrder()[0].pagesHash.size(), 64);
    }
    TfrmSendFax& d = open();
    d.addRecipient(QStringLiteral("5550100@Bob"));
    EXPECT_TRUE(lineWhen(d, QStringLiteral("failed"))
                    .startsWith(QStringLiteral("The last fax to 5550100 failed: No connection")));
    EXPECT_EQ(historyLine(d)->toolTip().count(u'\n'), 0);
}

} // namespace
