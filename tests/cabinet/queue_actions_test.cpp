// The cabinet window's list, toolbar actions, balloons and poll, offscreen
// through the Dialogs seam.
#include "cabinettest.h"
#include "clock.h"
#include "correlation.h"
#include "covernote.h"
#include "dialogs.h"
#include "faxserver.h"
#include "imaging/faxconvert.h"
#include "inilang.h"
#include "pageswindow.h"
#include "pollpeer.h"
#include "queue.h"
#include "roots.h"
#include "sendfax.h"
#include "settin.h"
#include "settings.h"
#include "testutil.h"
#include "text_cv.h"
#include "windowtest.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using windowtest::whenShown;

using faxserver::correlation;

// Section names are fax status codes. The list and balloon assertions below compare with these
// texts, so a caption changed here changes the expected results: code 7 gives "Delivered" in the
// list and "Fax Delivered to: " as a balloon title.
const QByteArray kCaptions = "[1888]\r\nCaption=Pending\r\nImageIndex=0\r\n"
                             "[7373]\r\nCaption=Broadcast sent\r\nImageIndex=1\r\n"
                             "[7]\r\nCaption=Delivered\r\nImageIndex=1\r\n"
                             "[9]\r\nCaption=Busy\r\nImageIndex=2\r\n"
                             "[*]\r\nCaption=Unknown status\r\nImageIndex=3\r\n";

// Every test drives a real window through its own actions and its record store. Answers and file
// names are queued in Dialogs before an action is triggered, and what the window showed or opened
// is taken from Dialogs afterwards.
class QueueActions : public CabinetTest {
protected:
    QTemporaryDir serverState;
    // The base class goes first because it prepares the program folder the captions are written
    // to. The window is shown last, so a test starts with a visible cabinet, an empty list and
    // captions in place.
    void SetUp() override {
        CabinetTest::SetUp();
        testutil::writeFile(program() + QStringLiteral("ini/Status.ini"), kCaptions);
        w = std::make_unique<TfrmQueue>();
        // Balloons follow one another after 10 ms instead of their 3 s.
        w->parts().balloons->setSpacingMs(10);
        w->show();
    }
    // The window is destroyed while the fixture is still whole, before any member or base class
    // destructor runs.
    void TearDown() override { w.reset(); }

    // Saves a record directly in the store, without sending anything. The last argument, the
    // announcement text, is empty, so adding a record shows no balloon. The subject is derived
    // from the recipient: "A" gets "subject A", which the resend test looks for.
    void add(const QString& recip, const QString& corr, qint32 status = FaxStatus::Pending,
             const QString& server = QStringLiteral("127.0.0.1")) {
        w->parts().store->saveFaxInfo(recip, QStringLiteral("subject ") + recip, status, corr,
                                      server, 0, 1, QString());
    }
    // Reads the model, not the painted view. Row 0 is the newest record, so the first one added
    // has the highest row number.
    QString cell(int row, int column) const {
        return w->parts().faxList->index(row, column).data().toString();
    }
    QStringList column(int column) const {
        QStringList out;
        for (int r = 0; r < w->parts().faxList->rowCount(); ++r)
            out << cell(r, column);
        return out;
    }
    // Takes a model row: after adding A and then B, A is row 1. ClearAndSelect replaces an earlier
    // selection, so one row is selected at most.
    void select(int row) {
        ui(*w).ListView1->selectionModel()->select(w->parts().faxList->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    }
    // Taking the boxes also empties the record of them. A call therefore returns what was shown
    // since the last take, and a second call does not see the same box again.
    QStringList shownTexts() {
        QStringList out;
        for (const Dialogs::Shown& s : Dialogs::takeShown())
            out << s.text;
        return out;
    }
    void usePollPort(std::uint16_t port) {
        StatusPoll::Options o = w->parts().statusPoll->options();
        o.query.tls = false;
        o.query.port = port;
        w->parts().statusPoll->setOptions(o);
    }
    // Runs the event loop while waiting, which lets the poll make progress. It returns false if
    // the poll still runs after 20 seconds, so callers assert the result before they look at the
    // list.
    bool waitForPoll() {
        return QTest::qWaitFor([&] { return !w->pollRunning(); }, 20000);
    }
    // The balloons shown until there are n of them (bounded wait; the caller
    // checks the count).
    QList<Dialogs::Balloon> waitForBalloons(qsizetype n) {
        QList<Dialogs::Balloon> shown;
        (void)QTest::qWaitFor(
            [&] {
                // Taking empties the record, so the balloons of every pass are added up; otherwise
                // one seen early would be lost. With n = 0 the condition holds at once and nothing
                // is waited for.
                shown += Dialogs::takeBalloons();
                return shown.size() >= n;
            },
            10000);
        return shown;
    }

    // Must stand before the clock that reads it. The first reading gives 10:00 and the second
    // 10:01, because the counter is raised after use; without distinct times the order of records
    // would be open.
    int ticks = 0;
    // A clock that moves one minute per record, so submission order is known.
    TestClock clock{
        [this] { return QDateTime(QDate(2026, 3, 4), QTime(10, 0)).addSecs(60 * ticks++); }};
    std::unique_ptr<TfrmQueue> w;
};

// The untranslated text: the tests run without a translation unless they set one themselves.
const QString kMakeSelection = QString::fromLatin1(Msg::MakeSelection.defaultText);

TEST_F(QueueActions, EmptyCabinetEnablesOnlyCoverPageNoteAndSettings) {
    for (QAction* a : {ui(*w).ResendButton, ui(*w).DeleteAllButton, ui(*w).btnDeleteFax,
                       ui(*w).btnViewFax, ui(*w).ExportButton, ui(*w).btnRefresh})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(ui(*w).btnViewCP->isEnabled());
    EXPECT_TRUE(ui(*w).btnSettings->isEnabled());
    // This action stays enabled without a selection and answers with a message instead. Leaving
    // that early must neither stop the status timer nor leave the window counted as having a modal
    // dialog open.
    ui(*w).btnViewCP->trigger();
    EXPECT_EQ(shownTexts(), QStringList{kMakeSelection});
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    EXPECT_FALSE(w->modalDialogOpen());

    // One saved record is enough to enable the deletion; no refresh is triggered in between.
    add(QStringLiteral("A"), correlation(1));
    EXPECT_TRUE(ui(*w).btnDeleteFax->isEnabled());
}

TEST_F(QueueActions, ListIsNewestFirstAndExportOldestFirst) {
    add(QStringLiteral("A@1"), correlation(1), FaxStatus::Pending);
    add(QStringLiteral("B@2"), correlation(2), FaxStatus::BroadcastAccepted);
    // 42 has no section in kCaptions, so this record exercises the fallback caption in both the
    // list and the export.
    add(QStringLiteral("C@3"), correlation(3), 42);
    EXPECT_EQ(column(FaxListModel::ToColumn),
              (QStringList{QStringLiteral("C@3"), QStringLiteral("B@2"), QStringLiteral("A@1")}));
    // A code without a caption of its own shows the caption of "*" and the code.
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QStringLiteral("Unknown status (42)"), QStringLiteral("Broadcast sent"),
                           QStringLiteral("Pending")}));
    EXPECT_EQ(cell(2, FaxListModel::CorrelationColumn), correlation(1));

    // The name is given without an extension to show that the export adds one: "faxes" becomes
    // "faxes.xls".
    const QString chosen = dir.filePath(QStringLiteral("faxes"));
    Dialogs::queueFileName(chosen);
    ui(*w).ExportButton->trigger();
    w->parts().store->finishWrites(); // written on the store's writer
    const QStringList lines =
        QString::fromLatin1(testutil::readFile(chosen + QStringLiteral(".xls")))
            .split(QStringLiteral("\r\n"));
    // Three records, each ended by a line break, give four pieces when split; the fourth is the
    // empty rest after the last break.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Pending\tA@1\tsubject A@1\t")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Broadcast sent\tB@2\t")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Unknown status (42)\tC@3\t")));
    EXPECT_EQ(lines[3], QString());
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

TEST_F(QueueActions, ANewRecordRebuildsTheListAndDropsTheSelection) {
    add(QStringLiteral("A"), correlation(1));
    select(0);
    EXPECT_EQ(w->selectedCorrelation(), correlation(1));
    // B takes row 0 and A moves to row 1. A selection kept by row number would now mean B, and the
    // next action would hit the wrong fax.
    add(QStringLiteral("B"), correlation(2));
    EXPECT_EQ(w->parts().faxList->rowCount(), 2);
    EXPECT_EQ(w->selectedCorrelation(), QString());
}

TEST_F(QueueActions, DeleteAllEmptiesTheFileAndRestartsTheHideTimer) {
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2));
    // Answering No must leave both records. The question's text stays recorded, which is why the
    // check after the second try looks at the last text.
    Dialogs::queueAnswer(Dialogs::Button::No);
    ui(*w).DeleteAllButton->trigger();
    EXPECT_EQ(w->parts().faxList->rowCount(), 2);

    // Stopped first, so that finding it active below proves the deletion started it.
    w->parts().minimizeTimer->stop();
    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(*w).DeleteAllButton->trigger();
    EXPECT_EQ(shownTexts().last(), QString::fromLatin1(Msg::DeleteRows.defaultText));
    EXPECT_EQ(w->parts().faxList->rowCount(), 0);
    EXPECT_FALSE(testutil::readFile(w->parts().store->filePath()).contains("<Row "));
    // Where a tray exists the window hides 50 ms later.
    EXPECT_TRUE(w->parts().minimizeTimer->isActive());
    EXPECT_EQ(w->parts().minimizeTimer->interval(), 50);
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

TEST_F(QueueActions, DeleteAllThatCannotRemoveTheFileSaysSoAndKeepsTheRows) {
    add(QStringLiteral("A"), correlation(1));
    ASSERT_TRUE(QFile::remove(w->parts().store->filePath()));
    // A folder that is not empty now has the record file's path, so removing the file fails on any
    // platform.
    ASSERT_TRUE(QDir().mkpath(w->parts().store->filePath() + QStringLiteral("/in-the-way")));
    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(*w).DeleteAllButton->trigger();
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    // The first box is the confirmation question, the second the error.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("Unable to delete")));
    // The row must survive: the list may be emptied only when the file is really gone.
    EXPECT_EQ(w->parts().faxList->rowCount(), 1);
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

TEST_F(QueueActions, DeleteFaxRemovesTheSelectedRecordOnly) {
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2));
    add(QStringLiteral("C"), correlation(3));
    ui(*w).btnDeleteFax->trigger();
    EXPECT_EQ(shownTexts(), QStringList{kMakeSelection});

    // The rows are C, B, A. Deleting the middle one shows that neither neighbour is taken by
    // mistake.
    select(1); // B
    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(*w).btnDeleteFax->trigger();
    EXPECT_EQ(shownTexts(), QStringList{QString::fromLatin1(Msg::DeleteFax.defaultText)});
    EXPECT_EQ(column(FaxListModel::ToColumn),
              (QStringList{QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_FALSE(w->parts().store->findByCorrelation(correlation(2)));
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

// The export and the deletion are written on the store's writer; a failure
// comes back to the window as an error box, and polling goes on.
TEST_F(QueueActions, AFailedExportOrDeletionIsShownAndPollingGoesOn) {
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2));
    // Stopped by hand, so that an active timer further down can only have been started again by
    // the failed export.
    w->parts().getStatusTimer->stop();
    Dialogs::queueFileName(dir.filePath(QStringLiteral("no/such/folder/faxes.xls")));
    ui(*w).ExportButton->trigger();
    QList<Dialogs::Shown> shown;
    // The error arrives through the event loop after the trigger has returned, so it has to be
    // waited for. The shared list is cleared first, which keeps the boxes of the two failures
    // apart, and the wait ends with the first pass that finds a box.
    auto waitForBox = [&] {
        shown.clear();
        return QTest::qWaitFor(
            [&] {
                shown += Dialogs::takeShown();
                return !shown.isEmpty();
            },
            10000);
    };
    ASSERT_TRUE(waitForBox());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Unable to write to")));
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    EXPECT_EQ(w->parts().getStatusTimer->interval(), 60000);

    // The record file cannot be written either: the record is gone from the list
    // (and from the table, which the next write stores) and the user is told.
    w->parts().store->finishWrites();
    ASSERT_TRUE(QDir(user() + QStringLiteral("fax")).removeRecursively());
    select(0);
    Dialogs::queueAnswer(Dialogs::Button::Yes);
    ui(*w).btnDeleteFax->trigger();
    // Taken right after the trigger. If the question stayed recorded, the wait below would end on
    // it at once instead of on the error.
    EXPECT_EQ(Dialogs::takeShown().size(), 1); // the question
    ASSERT_TRUE(waitForBox());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, Dialogs::Icon::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Unable to write to")));
    EXPECT_EQ(column(FaxListModel::ToColumn), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

TEST_F(QueueActions, ViewFaxImageOpensOnlyTheJobsOwnImage) {
    add(QStringLiteral("A"), correlation(1));
    // The correlation is a path instead of an identifier. File names are derived from the
    // correlation, so a record like this must not lead outside the job folders.
    add(QStringLiteral("B"), QStringLiteral("../../../../etc/passwd"));
    select(1); // A
    ui(*w).btnViewFax->trigger();
    // The test writes no image; it checks which path is handed to the system viewer.
    EXPECT_EQ(Dialogs::takeOpened(), QStringList{*jobFilePath(correlation(1), JobFile::Image)});

    select(0); // the crafted record names no file
    ui(*w).btnViewFax->trigger();
    EXPECT_TRUE(Dialogs::takeOpened().isEmpty());
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
}

// The button's menu offers the page preview beside the system viewer.
TEST_F(QueueActions, PreviewPagesShowsTheJobsImageInAWindow) {
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2)); // no image
    // A blank page is saved as PNG and converted to the fax format at the place where the job's
    // image is looked for. One page in gives the page count of 1 below.
    QImage page(1728, 300, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    const QString png = user() + QStringLiteral("page.png");
    ASSERT_TRUE(page.save(png));
    const QString image = *jobFilePath(correlation(1), JobFile::Image);
    // The record alone does not guarantee that the job's folder exists, and the conversion needs
    // somewhere to write.
    QDir().mkpath(QFileInfo(image).absolutePath());
    ASSERT_TRUE(ConvertFaxFile(png, image));
    ASSERT_TRUE(ui(*w).btnViewFax->menu()->actions().contains(ui(*w).btnViewPages));

    select(1); // A
    ui(*w).btnViewPages->trigger();
    auto* pages = w->findChild<TfrmPages*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isVisible());
    EXPECT_EQ(pages->pageCount(), 1);
    EXPECT_TRUE(Dialogs::takeOpened().isEmpty()); // not the system viewer
    pages->close();

    select(0); // B: the missing image is reported, no window stays
    ui(*w).btnViewPages->trigger();
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
    // Windows that delete themselves on closing do so through a deferred event. Delivering it by
    // hand makes the search below meaningful for A's closed preview as well as for a window B
    // might have left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->findChild<TfrmPages*>(), nullptr);
}

TEST_F(QueueActions, CoverPageNoteShowsTheNoteFileOrAnEmptyBox) {
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2));
    add(QStringLiteral("C"), QStringLiteral("../../notes"));
    writeCoverNote(*jobFilePath(correlation(1), JobFile::CoverNote),
                   {QStringLiteral("Call me"), QStringLiteral("    ")});
    // Planted as bait for the crafted correlation "../../notes": if such a path were followed to
    // this file, its text would turn up in the lines the editor shows.
    testutil::writeFile(user() + QStringLiteral("notes.cvp"), "secret\r\n");
    struct Case {
        int row;
        QStringList shown;
    } cases[] = {
        {2, {QStringLiteral("Call me"), QStringLiteral("    ")}},
        {1, {}}, // sent without a cover page: no note file
        {0, {}}, // a crafted correlation names no file
    };
    for (const Case& c : cases) {
        select(c.row);
        // A value no case expects. Without it, an editor that never opened would pass the two
        // cases whose note is empty.
        QStringList seen{QStringLiteral("not shown")};
        bool timerOff = false;
        // Registered before the trigger, because the trigger does not return until the modal
        // editor is closed. The state during the action can be seen only from in here, and closing
        // the editor lets the test go on.
        whenShown<TTextOnCVFrm>([&](TTextOnCVFrm* editor) {
            seen = editor->noteLines();
            timerOff = !w->parts().getStatusTimer->isActive() && w->modalDialogOpen();
            editor->close();
        });
        ui(*w).btnViewCP->trigger();
        EXPECT_EQ(seen, c.shown) << c.row;
        EXPECT_TRUE(timerOff) << c.row;
        EXPECT_TRUE(w->parts().getStatusTimer->isActive());
        EXPECT_FALSE(w->modalDialogOpen());
    }
}

TEST_F(QueueActions, ResendOpensTheSendFaxDialogAndTheTrayCannotShowTheCabinetMeanwhile) {
    // Stored credentials are needed for the resend to reach the Send Fax dialog; without them the
    // settings dialog comes first, as the next test shows.
    UserSettings credentials;
    credentials.username = QStringLiteral("demo");
    credentials.password = QStringLiteral("demo");
    saveUserSettings(credentials);
    add(QStringLiteral("A"), correlation(1));
    add(QStringLiteral("B"), correlation(2));
    select(1); // A
    // Hidden first, so that the tray's "Show" has something to do and its refusal can be seen.
    w->hide();

    QString asked, subject;
    bool stayedHidden = false, timerOff = false;
    whenShown<TfrmSendFax>([&](TfrmSendFax* dialog) {
        asked = dialog->correlation();
        subject = ui(*dialog).SubjectEdit->text();
        ui(*w).Show1->trigger(); // the tray's "Show" and a balloon click
        stayedHidden = !w->isVisible();
        timerOff = !w->parts().getStatusTimer->isActive() && w->modalDialogOpen();
        dialog->close();
    });
    ui(*w).ResendButton->trigger();
    EXPECT_FALSE(asked.isEmpty()); // the dialog replaces it by the new job's identifier
    EXPECT_EQ(subject, QStringLiteral("subject A")); // the stored fax's
    EXPECT_TRUE(stayedHidden);
    EXPECT_TRUE(timerOff);
    EXPECT_TRUE(ui(*w).Show1->isEnabled());
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    // The same action works again once the dialog is closed, so the block lasted no longer than
    // the dialog.
    ui(*w).Show1->trigger();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(QueueActions, ResendWithoutCredentialsAsksForThemAndIsDroppedWhenStillMissing) {
    add(QStringLiteral("A"), correlation(1));
    select(0);
    QStringList modals;
    // QDialog matches whichever dialog opens, and the class name recorded tells which one it was.
    // A Send Fax dialog after the closed settings would be a second entry and fail the comparison.
    whenShown<QDialog>([&](QDialog* modal) {
        modals << QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    ui(*w).ResendButton->trigger();
    EXPECT_EQ(modals, QStringList{QStringLiteral("TfrmSettings")});
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());

    // A damaged record names no file and is not resent.
    add(QStringLiteral("B"), QStringLiteral("../../x"));
    select(0);
    ui(*w).ResendButton->trigger();
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
}

TEST_F(QueueActions, SettingsKeepTheStatusTimerRunning) {
    bool timerOn = false, counted = false;
    whenShown<QDialog>([&](QDialog* modal) {
        // Unlike the cover note and the resend, the settings leave polling on, yet they still
        // count as an open modal dialog.
        timerOn = w->parts().getStatusTimer->isActive();
        counted = qobject_cast<TfrmSettings*>(modal) && w->modalDialogOpen();
        modal->close();
    });
    ui(*w).btnSettings->trigger();
    EXPECT_TRUE(timerOn);
    EXPECT_TRUE(counted);
    EXPECT_FALSE(w->modalDialogOpen());
}

TEST_F(QueueActions, BalloonsAreCutAndAnEmptyTextShowsNone) {
    Dialogs::takeBalloons();
    // Both texts are too long: 70 characters of title are cut to 63 and 300 of text to 255. The
    // second call has a title but no text and must add no balloon.
    w->showFaxBalloon(QString(70, u't'), QString(300, u'x'));
    w->showFaxBalloon(QStringLiteral("title"), QString());
    const QList<Dialogs::Balloon> balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QString(63, u't'));
    EXPECT_EQ(balloons[0].text, QString(255, u'x'));
    EXPECT_EQ(balloons[0].msecs, 3000);

    // A new record is announced with the text the sender gives; an empty one shows nothing.
    w->parts().store->saveFaxInfo(QStringLiteral("A"), QStringLiteral("s"), FaxStatus::NoConnection,
                                  correlation(1), QString(), 0, 1, QString());
    w->parts().store->saveFaxInfo(QStringLiteral("B"), QStringLiteral("s"), FaxStatus::Pending,
                                  correlation(2), QStringLiteral("127.0.0.1"), 0, 1,
                                  QStringLiteral("Check your e-mail"));
    const QList<Dialogs::Balloon> sent = waitForBalloons(1);
    ASSERT_EQ(sent.size(), 1);
    // The expected title gets the same cut to 63 characters, so the test holds even if the
    // constant is longer than that.
    EXPECT_EQ(sent[0].title, QString::fromLatin1(kSentNotificationTitle).left(63));
    EXPECT_EQ(sent[0].text, QStringLiteral("Check your e-mail"));
}

TEST_F(QueueActions, PollShowsEachFinalAnswerOnceAndANestedRefreshReturnsAtOnce) {
    const QString done = correlation(1), pending = correlation(2);
    // The first list holds the faxes the server reports as pending, the second those it reports as
    // done.
    auto server = faxserver::start(serverState.path(), {pending}, {done});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePollPort(server->plainPort());
    add(QStringLiteral("15550100@Ann"), done);
    add(QStringLiteral("15550200@Bob"), pending);
    Dialogs::takeBalloons();

    int finished = 0;
    QObject::connect(w->parts().statusPoll, &StatusPoll::finished, [&] { ++finished; });
    // The trigger starts the poll and returns. The checks that follow run before the event loop
    // gets control again, so they see the window in the middle of a poll.
    ui(*w).btnRefresh->trigger();
    EXPECT_TRUE(w->pollRunning());
    EXPECT_FALSE(w->parts().getStatusTimer->isActive());
    EXPECT_FALSE(ui(*w).btnRefresh->isEnabled());
    EXPECT_FALSE(ui(*w).ResendButton->isEnabled());
    w->getStatusTimerTimer(); // a second walk inside the first returns at once
    ASSERT_TRUE(waitForPoll());
    EXPECT_EQ(finished, 1);

    const QList<Dialogs::Balloon> balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1); // 1888 shows none
    EXPECT_EQ(balloons[0].title, QStringLiteral("Fax Delivered to: "));
    EXPECT_EQ(balloons[0].text, QStringLiteral("15550100@Ann"));
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QStringLiteral("Pending"), QStringLiteral("Delivered")}));
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    EXPECT_TRUE(ui(*w).btnRefresh->isEnabled());

    // The final answer is not asked again.
    ui(*w).btnRefresh->trigger();
    ASSERT_TRUE(waitForPoll());
    EXPECT_TRUE(Dialogs::takeBalloons().isEmpty());
    QString log;
    // The first refresh asks about both faxes and the second about the pending one alone, which
    // makes three questions. The server's output arrives with a delay, so it is read until all
    // three are there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (log = server->collectOutput(50)).count(QStringLiteral("status of")) >= 3; },
        5000));
    EXPECT_EQ(log.count(done), 1);
}

TEST_F(QueueActions, WithoutACaptionsFileTheBalloonTitleShowsTheCode) {
    // The window already exists when the file is removed, so the test also shows that captions are
    // not fixed when the window is built.
    QFile::remove(program() + QStringLiteral("ini/Status.ini"));
    const QString done = correlation(1);
    auto server = faxserver::start(serverState.path(), {}, {done});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePollPort(server->plainPort());
    add(QStringLiteral("15550100@Ann"), done);
    Dialogs::takeBalloons();
    ui(*w).btnRefresh->trigger();
    ASSERT_TRUE(waitForPoll());
    const QList<Dialogs::Balloon> balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Fax (7) to: "));
    EXPECT_EQ(cell(0, FaxListModel::StatusColumn), QStringLiteral("(7)"));
}

// In German the shipped captions show translated in the list and in the
// balloon; a caption the installer wrote in its own words stays as written.
TEST_F(QueueActions, CaptionsFollowTheLanguageAndAnInstallersOwnCaptionStays) {
    testutil::writeFile(program() + QStringLiteral("ini/Status.ini"),
                        kCaptions +
                            "[11]\r\nCaption=Line engaged at every attempt\r\nImageIndex=2\r\n");
    SetCurrentTranslation(std::make_shared<const IniDocument>(
        IniDocument::load(testutil::sourceDir() + QStringLiteral("/data/translations/de.ini"))));
    // The translation is global. The destructor resets it even when an ASSERT leaves the test
    // early; otherwise later tests would compare English texts with German ones.
    struct Reset {
        ~Reset() { SetCurrentTranslation(nullptr); }
    } reset;
    const QString done = correlation(1);
    auto server = faxserver::start(serverState.path(), {}, {done});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePollPort(server->plainPort());
    add(QStringLiteral("15550100@Ann"), done);
    // 11 and 42 are not pending, so the poll leaves them alone and the single balloon belongs to
    // the first fax.
    add(QStringLiteral("15550200@Bob"), correlation(2), 11);
    add(QStringLiteral("15550300@Cy"), correlation(3), 42);
    Dialogs::takeBalloons();
    ui(*w).btnRefresh->trigger();
    ASSERT_TRUE(waitForPoll());
    const QList<Dialogs::Balloon> balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Fax Zugestellt an: "));
    // Newest first: 42 falls back to the translated "*" caption, 11 keeps the installer's words,
    // and the first fax shows the answer 7 in German.
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QStringLiteral("Unbekannt (42)"),
                           QStringLiteral("Line engaged at every attempt"),
                           QStringLiteral("Zugestellt")}));
    QTableView* list = ui(*w).ListView1;
    const int status = FaxListModel::StatusColumn, to = FaxListModel::ToColumn;
    // A caption wider than the column widens it at the recipient column's cost,
    // as far as that keeps room for a number and a name.
    EXPECT_EQ(list->columnWidth(status), 160);
    EXPECT_EQ(list->columnWidth(to), 160);
}

TEST_F(QueueActions, F5IsRefreshAndItsButtonHasAName) {
    add(QStringLiteral("A"), correlation(1), FaxStatus::BroadcastAccepted); // nothing to ask
    ASSERT_TRUE(ui(*w).btnRefresh->isEnabled());
    int refreshes = 0;
    QObject::connect(ui(*w).btnRefresh, &QAction::triggered, [&] { ++refreshes; });
    // A shortcut is delivered to the active window, so the key press would have no effect before
    // activation.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 1);
    // An icon-only button: assistive tools read its name.
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(ui(*w).ToolBar1->widgetForAction(ui(*w).btnRefresh));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Refresh"));
}

TEST_F(QueueActions, NothingPendingOpensNoConnectionAndKeepsTheList) {
    add(QStringLiteral("A"), correlation(1), FaxStatus::BroadcastAccepted);
    // The selection serves as a marker: rebuilding the list would drop it, so finding it
    // afterwards proves the list was left alone.
    select(0);
    ui(*w).btnRefresh->trigger();
    EXPECT_FALSE(w->pollRunning());
    EXPECT_EQ(w->selectedCorrelation(), correlation(1)); // not rebuilt
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    EXPECT_TRUE(ui(*w).btnRefresh->isEnabled());
}

// The two cases sit on either side of the limit: three final answers get a balloon each, four are
// summed up in one. In the second, 7 occurs three times and 9 once, hence "3 delivered, 1 busy".
TEST_F(QueueActions, BalloonsOfOnePollFollowOneAnotherAndManyAreCounted) {
    using pollpeer::Act;
    struct Case {
        const char* name;
        QList<qint32> codes; // the final answers, oldest fax first
        QStringList titles;  // the balloons shown, in order
        QStringList texts;
    };
    const QList<Case> cases = {
        {"a few: one each, oldest first",
         {7, 9, 42},
         {QStringLiteral("Fax Delivered to: "), QStringLiteral("Fax Busy to: "),
          QStringLiteral("Fax Unknown status (42) to: ")},
         {QStringLiteral("15550100@R0"), QStringLiteral("15550100@R1"),
          QStringLiteral("15550100@R2")}},
        {"many: one that counts them",
         {7, 9, 7, 7},
         {QStringLiteral("Fax File Cabinet")},
         {QStringLiteral("4 faxes finished: 3 delivered, 1 busy")}},
    };
    // Counts on across the cases, so the second one does not reuse the correlations of the first.
    int n = 0;
    for (const Case& c : cases) {
        QHash<QByteArray, pollpeer::Behaviour> answers;
        for (int i = 0; i < c.codes.size(); ++i) {
            const QString corr = correlation(++n);
            answers.insert(corr.toLatin1(), {Act::Answer, c.codes[i]});
            add(QStringLiteral("15550100@R%1").arg(i), corr);
        }
        pollpeer::PollPeer peer(answers);
        ASSERT_NE(peer.port(), 0);
        usePollPort(peer.port());
        Dialogs::takeBalloons();
        ui(*w).btnRefresh->trigger();
        ASSERT_TRUE(waitForPoll()) << c.name;
        // The first balloon shows at once, the others wait for their turn.
        const QList<Dialogs::Balloon> first = Dialogs::takeBalloons();
        ASSERT_EQ(first.size(), 1) << c.name;
        // With three titles two balloons are still waiting; with the single summary none is.
        EXPECT_EQ(w->parts().balloons->waiting(), c.titles.size() - 1) << c.name;
        const QList<Dialogs::Balloon> shown =
            first + waitForBalloons(c.titles.size() - first.size());
        QStringList titles, texts;
        for (const Dialogs::Balloon& b : shown) {
            titles << b.title;
            texts << b.text;
            EXPECT_EQ(b.msecs, 3000) << c.name;
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
        // Leaves the store empty, so the next case's poll and counts concern its own faxes alone.
        w->parts().store->deleteAll();
    }
}

TEST_F(QueueActions, APollThatEndsDuringAnActionLeavesTheStatusTimerOff) {
    // The poll's one fax is answered only once the action is open.
    std::atomic<bool> answer{false};
    const QString asked = correlation(1);
    // The peer reads until the correlation has arrived, holds the connection until the flag is
    // set, then sends status 7. That keeps the poll running for as long as the test wants. The
    // flag is declared first because the peer uses it during its whole life.
    peers::ScriptedPeer peer({peers::waitFor(asked.toLatin1()), peers::waitUntil(answer),
                              peers::sendBytes(peers::be32(7))});
    usePollPort(peer.port());
    add(QStringLiteral("A"), asked);
    select(0);
    ui(*w).btnRefresh->trigger();
    ASSERT_TRUE(w->pollRunning());

    bool pollEnded = false, timerOffAfterPoll = false;
    whenShown<QDialog>([&](QDialog* viewer) {
        // Releases the answer while the viewer is open. The wait runs an event loop inside the
        // modal one, so the poll ends during the action. Normally its end starts the timer; here
        // the action still holds it off.
        answer = true;
        pollEnded = waitForPoll();
        timerOffAfterPoll = !w->parts().getStatusTimer->isActive();
        viewer->close();
    });
    ui(*w).btnViewCP->trigger(); // the cover note viewer, a modal window
    EXPECT_TRUE(pollEnded);
    EXPECT_TRUE(timerOffAfterPoll);
    // The action's end switches it on.
    EXPECT_TRUE(w->parts().getStatusTimer->isActive());
    EXPECT_EQ(w->parts().store->findByCorrelation(asked)->status, 7);
}

TEST_F(QueueActions, TheTrayIconShowsTheCabinetOnTheActivationTheDesktopReports) {
    struct Case {
        const char* name;
        QSystemTrayIcon::ActivationReason reason;
        bool shows;
    };
#ifdef Q_OS_WIN
    constexpr bool kClickShows = false; // the notification area reports double clicks
#else
    constexpr bool kClickShows = true; // some report a single activation only
#endif
    const Case cases[] = {
        {"double click", QSystemTrayIcon::DoubleClick, true},
        {"click", QSystemTrayIcon::Trigger, kClickShows},
        {"middle click", QSystemTrayIcon::MiddleClick, false},
        {"context menu", QSystemTrayIcon::Context, false},
    };
    for (const Case& c : cases) {
        // Hidden before each activation, so visibility afterwards can come only from the signal.
        // The signal is emitted directly, which needs no real tray.
        w->hide();
        emit ui(*w).TrayIcon->activated(c.reason);
        EXPECT_EQ(w->isVisible(), c.shows) << c.name;
    }
    // Not while a Send Fax dialog holds the tray's "Show" off.
    w->hide();
    // Disabling the action puts the tray in the state a resend creates. A double click, which
    // shows the window otherwise, must respect it too and not go around the disabled action.
    ui(*w).Show1->setEnabled(false);
    emit ui(*w).TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(w->isVisible());
}

} // namespace
