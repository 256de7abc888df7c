// The cabinet window's print-job intake: a real conversion, the hidden job
// list, and what the user is told when a document cannot be converted.
#include "cabinettest.h"
#include "correlation.h"
#include "dialogs.h"
#include "faxserver.h"
#include "pollpeer.h"
#include "printspool.h"
#include "queue.h"
#include "roots.h"
#include "scopedenv.h"
#include "sendfax.h"
#include "settin.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The job list: "<info file>(<state>)" for each job.
QStringList listTexts(TfrmQueue& w) {
    // Reads the window's live list on each call, so a wait loop that calls this again sees every
    // state change.
    const PrintJobList& jobs = *w.parts().printJobs;
    QStringList texts;
    for (qsizetype i = 0; i < jobs.count(); ++i)
        texts << jobs.at(i).JobString();
    return texts;
}

// The job taken in last.
TPrintJob lastJob(TfrmQueue& w) {
    // The list must not be empty, as an empty one would give index -1. The job comes back as a
    // copy: its image name and correlation stay usable after the job has left the list, but its
    // State no longer follows the window.
    const PrintJobList& jobs = *w.parts().printJobs;
    return jobs.at(jobs.count() - 1);
}

// Supplies the tests with input for ReceivedBIFile. printDocument lays down the files of a print
// and returns the info file's path, the test hands that to the window, and then runs the event
// loop until the job reaches the wanted state.
class QueueIntake : public CabinetTest {
protected:
    // The base class is constructed before this member, so path() already works here, and HOME is
    // set before a test body opens the spool or creates a window.
    testutil::ScopedEnv home{"HOME", QFile::encodeName(path(QStringLiteral("home")))};

    // What a print leaves, as a claimed job of the print spool: rendered pages
    // wider than a fax line, and the info file.
    QString printDocument(const QString& /*what the test calls it*/, int pages = 1) {
        // Succeeds when the folder is already there, so a test can print several documents.
        QDir().mkpath(path(QStringLiteral("home")));
        const SpoolJobFiles job = newSpoolJob(openPrintSpool());
        const QString tiff = job.image;
        tiffutil::PageToWrite page;
        page.width = 2592; // fitted to 1728 at two thirds
        page.height = 900;
        // A chessboard of 40-pixel squares: at (0, 0) the sum is 0 and the pixel is ink, at (40,
        // 0) it is 1 and the pixel is blank, at (40, 40) it is 2 and ink again.
        page.ink = [](uint32_t x, uint32_t y) { return (x / 40 + y / 40) % 2 == 0; };
        tiffutil::writeTiff(tiff,
                            std::vector<tiffutil::PageToWrite>(static_cast<size_t>(pages), page));
        // The info file takes the name of a claimed job, the job's id plus ".taken.ini", in the
        // folder where the spool put the job. imageOf depends on this ending.
        const QString info =
            QFileInfo(job.info).path() + u'/' + job.id + QStringLiteral(".taken.ini");
        testutil::writeFile(info, "[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
        return info;
    }
    // The image of a job printDocument made.
    static QString imageOf(const QString& info) {
        // Swaps the ending, so "ab.taken.ini" gives "ab.tif". The path must end in ".taken.ini",
        // because its ten characters are cut without a check.
        return info.chopped(QStringLiteral(".taken.ini").size()) + QStringLiteral(".tif");
    }
};

// Follows one two-page job from Printing to Generated and checks both ends: the driver's info file
// and image are gone, and a fax image stands under the job's correlation.
TEST_F(QueueIntake, ConvertsTheDocumentAndDeletesTheDriversFiles) {
    TfrmQueue w;
    const QString info = printDocument(QStringLiteral("letter"), 2);
    w.ReceivedBIFile(info);
    // Checked before the event loop runs again, so the job is still in its first state.
    EXPECT_EQ(listTexts(w), QStringList{info + QStringLiteral("(Printing)")});
    ASSERT_EQ(w.parts().printJobs->count(), 1);
    const TPrintJob job = lastJob(w);
    EXPECT_EQ(job.APFImageName,
              path(QStringLiteral("Telvanta/temp/")) + job.Correlation + QStringLiteral(".TIF"));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listTexts(w) == QStringList{info + QStringLiteral("(Generated)")}; }, 10000));
    // Checked right after the wait, so both files must be gone by the time the job shows as
    // Generated.
    EXPECT_FALSE(QFile::exists(info));
    EXPECT_FALSE(QFile::exists(imageOf(info)));
    const auto pages = tiffutil::readPages(job.APFImageName);
    ASSERT_EQ(pages.size(), 2u);
    // The source was 2592 pixels wide, so a width of 1728 shows that the pages were scaled and not
    // merely copied.
    for (const auto& page : pages) {
        EXPECT_EQ(page.width, 1728u);
        EXPECT_EQ(page.bitsPerSample, 1);
        EXPECT_EQ(page.compression, 3); // CCITT Group 3
    }
    EXPECT_TRUE(Dialogs::takeBalloons().isEmpty());
}

// Generated says that the conversion has ended, not that it succeeded: this job reaches it too.
// The failure shows in the missing fax image, the kept document and the single balloon.
TEST_F(QueueIntake, AFailedConversionKeepsTheDocumentAndTellsTheUser) {
    TfrmQueue w;
    const QString document = path(QStringLiteral("report.pdf"));
    testutil::writeFile(document, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    // This info file lies outside the spool and lacks the ".taken.ini" ending, so imageOf must not
    // be used on it.
    const QString info = path(QStringLiteral("job.ini"));
    testutil::writeFile(info, "[TIFF]\r\nFile0=" + QFile::encodeName(document) + "\r\n");

    w.ReceivedBIFile(info);
    const QString image = lastJob(w).APFImageName;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listTexts(w) == QStringList{info + QStringLiteral("(Generated)")}; }, 10000));
    EXPECT_TRUE(QFile::exists(document));
    EXPECT_FALSE(QFile::exists(image));
    const auto balloons = Dialogs::takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    // The balloon shows the path with the platform's own separators, so the expected path is
    // converted before the comparison.
    EXPECT_TRUE(balloons[0].text.contains(QDir::toNativeSeparators(document)))
        << balloons[0].text.toStdString();
}

// ---- The pick-up -----------------------------------------------------------------

// What the pick-up showed: each Send Fax or Settings dialog as it opened.
struct SeenDialog {
    QString kind; // "SendFax" or "Settings"
    // Both stay empty for a Settings dialog.
    QString image, correlation;
    QStringList jobList;
    // This and timersActive start as true, the value the tests do not expect, so a record that was
    // never filled in cannot pass.
    bool show1Enabled = true;
    bool timersActive = true;
};

// Watches for the modal dialogs of the pick-up from a timer that runs inside
// their own event loops, records each and closes it (or hands it to `handle`,
// which must close it). Other modal windows are left alone.
class DialogWatcher {
public:
    // Called after the record has been added to `seen`, so seen.size() is 1 while the first dialog
    // is handled. It may run the event loop itself, for instance to wait for a second job.
    std::function<void(QDialog*, const SeenDialog&)> handle;
    QList<SeenDialog> seen;

    // Watching starts at once. The watcher keeps a reference to the window and must not outlive
    // it, so the tests declare it after the window. The timer is a member, so its connection ends
    // with the watcher.
    explicit DialogWatcher(TfrmQueue& w) : m_w(w) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    // Counts the dialogs since the watcher was made, not since the last call. A dialog runs its
    // own event loop inside this wait, so the count is looked at again only after that dialog has
    // closed.
    bool waitSeen(qsizetype n) {
        return QTest::qWaitFor([&] { return seen.size() >= n; }, 10000);
    }

private:
    void look() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal window is open and when the modal window is not a
        // QDialog.
        if (!dialog || dialog == m_last)
            return;
        SeenDialog s;
        if (auto* sendFax = qobject_cast<TfrmSendFax*>(dialog)) {
            s.kind = QStringLiteral("SendFax");
            s.image = sendFax->imagePath();
            s.correlation = sendFax->correlation();
        } else if (qobject_cast<TfrmSettings*>(dialog)) {
            s.kind = QStringLiteral("Settings");
        } else {
            // Leaves m_last alone, so a foreign modal window is looked at on each tick and neither
            // recorded nor closed.
            return;
        }
        // Set before the dialog is handled, so a later tick that still finds the same dialog does
        // not record it twice.
        m_last = dialog;
        s.jobList = listTexts(m_w);
        s.show1Enabled = ui(m_w).Show1->isEnabled();
        // One running timer is enough to make this true, so a test that expects false requires
        // both to be stopped.
        s.timersActive =
            m_w.parts().sendFaxTimer->isActive() || m_w.parts().getStatusTimer->isActive();
        seen << s;
        if (handle)
            handle(dialog, s);
        else
            dialog->reject();
    }

    TfrmQueue& m_w;
    QTimer m_timer;
    // Becomes null when the dialog is destroyed, so a new dialog that happens to get the same
    // address still counts as new.
    QPointer<QDialog> m_last;
};

TEST_F(QueueIntake, OneJobOpensItsDialogAndLeavesTheListAtTheNextTick) {
    // With credentials stored, the pick-up goes straight to the Send Fax dialog. Without them
    // Settings would come first, as PickUpCredentials shows.
    storeCredentials();
    TfrmQueue w;
    DialogWatcher watcher(w);
    const QString info = printDocument(QStringLiteral("letter"));
    w.ReceivedBIFile(info);
    // Copied now, because the list is empty by the end of the test.
    const QString image = lastJob(w).APFImageName, correlation = lastJob(w).Correlation;

    ASSERT_TRUE(watcher.waitSeen(1));
    const SeenDialog& d = watcher.seen[0];
    EXPECT_EQ(d.kind, QStringLiteral("SendFax"));
    EXPECT_EQ(d.image, image);
    EXPECT_EQ(d.correlation, correlation);
    // The job counts as Sent as soon as its dialog opens, before the user has decided anything,
    // and it stays in the list until the next tick.
    EXPECT_EQ(d.jobList, QStringList{info + QStringLiteral("(Sent)")});
    EXPECT_FALSE(d.show1Enabled);
    EXPECT_FALSE(d.timersActive);

    ASSERT_TRUE(QTest::qWaitFor([&] { return w.parts().printJobs->isEmpty(); }, 5000));
    EXPECT_TRUE(ui(w).Show1->isEnabled());
    EXPECT_TRUE(w.parts().sendFaxTimer->isActive());
    EXPECT_TRUE(w.parts().getStatusTimer->isActive());
    // The tick that removed the job must not have opened a second dialog for it.
    EXPECT_EQ(watcher.seen.size(), 1);
}

TEST_F(QueueIntake, AConvertedJobIsPickedUpWithoutWaitingForTheTick) {
    storeCredentials();
    TfrmQueue w;
    // Restarts the timer with a period of 3,600,000 ms. With the spy's count at 0, the dialog can
    // only come from the end of the conversion.
    w.parts().sendFaxTimer->start(3600 * 1000); // no tick during the test
    QSignalSpy ticks(w.parts().sendFaxTimer, &QTimer::timeout);
    DialogWatcher watcher(w);
    w.ReceivedBIFile(printDocument(QStringLiteral("quick")));
    ASSERT_TRUE(watcher.waitSeen(1));
    EXPECT_EQ(watcher.seen[0].kind, QStringLiteral("SendFax"));
    EXPECT_EQ(ticks.size(), 0);
}

TEST_F(QueueIntake, AJobConvertedDuringAPollIsPickedUpWhenThePollEnds) {
    storeCredentials();
    TfrmQueue w;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.parts().sendFaxTimer->isActive(); }, 5000));
    w.parts().sendFaxTimer->start(3600 * 1000); // no tick during the test
    QSignalSpy ticks(w.parts().sendFaxTimer, &QTimer::timeout);
    DialogWatcher watcher(w);
    // A server that stays silent keeps the poll running until it is cancelled.
    const QString pending = faxserver::correlation(1);
    // A port of 0 means that the peer is not listening, which is checked below before the poll is
    // pointed at it.
    pollpeer::PollPeer peer({{pending.toLatin1(), {pollpeer::Act::Silent, 0}}});
    ASSERT_NE(peer.port(), 0);
    StatusPoll::Options o = w.parts().statusPoll->options();
    o.query.tls = false;
    o.query.port = peer.port();
    w.parts().statusPoll->setOptions(o);
    w.parts().store->saveFaxInfo(QStringLiteral("A"), QStringLiteral("s"), FaxStatus::Pending,
                                 pending, QStringLiteral("127.0.0.1"), 0, 1, QString());
    // Starts the poll directly instead of waiting for the timer. The record saved above gives it a
    // pending fax to ask about.
    w.getStatusTimerTimer();
    // Once the peer has been asked, the poll is under way, so the job below really arrives during
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.asked().isEmpty(); }, 5000));

    w.ReceivedBIFile(printDocument(QStringLiteral("during")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.parts().printJobs->at(0).State == TState::Generated; }, 10000));
    // The pick-up that follows a conversion runs from the event loop: a dialog
    // it opened would be seen once the queued events are done.
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.seen.isEmpty()) << "no dialog while the poll runs";
    // If the poll had already ended, the empty list of dialogs above would prove nothing.
    ASSERT_TRUE(w.pollRunning());

    // The end of the poll is now the only thing left that can start the pick-up, since no tick
    // comes.
    w.parts().statusPoll->cancel();
    ASSERT_TRUE(watcher.waitSeen(1));
    EXPECT_EQ(watcher.seen[0].kind, QStringLiteral("SendFax"));
    EXPECT_EQ(ticks.size(), 0);
}

TEST_F(QueueIntake, AJobArrivingWhileADialogIsOpenIsTakenInAtOnceAndItsDialogFollows) {
    storeCredentials();
    TfrmQueue w;
    DialogWatcher watcher(w);
    const QString first = printDocument(QStringLiteral("first"));
    const QString second = printDocument(QStringLiteral("second"));
    QString secondCorrelation;
    bool takenInWhileOpen = false;
    watcher.handle = [&](QDialog* dialog, const SeenDialog&) {
        // The record is added before the handler runs, so a size of 1 means the first dialog. For
        // the second one the handler only closes it.
        if (watcher.seen.size() == 1) {
            // The listener hands the second job over while the first dialog is open.
            w.ReceivedBIFile(second);
            secondCorrelation = lastJob(w).Correlation;
            // Runs the event loop while the first dialog is still open, so the second conversion
            // has to finish underneath it. The first job still holds index 0, which puts the
            // second at index 1.
            takenInWhileOpen = QTest::qWaitFor(
                [&] {
                    const QStringList jobs = listTexts(w);
                    return jobs.size() == 2 && jobs[1] == second + QStringLiteral("(Generated)");
                },
                10000);
            takenInWhileOpen =
                takenInWhileOpen && !QFile::exists(second) && !QFile::exists(imageOf(second));
        }
        dialog->reject();
    };
    w.ReceivedBIFile(first);
    // Read before the second job is handed over, while the last job is still the first one.
    const QString firstCorrelation = lastJob(w).Correlation;

    ASSERT_TRUE(watcher.waitSeen(2));
    EXPECT_TRUE(takenInWhileOpen);
    EXPECT_EQ(watcher.seen[0].correlation, firstCorrelation);
    EXPECT_EQ(watcher.seen[1].correlation, secondCorrelation);
    EXPECT_NE(firstCorrelation, secondCorrelation);
    // The tick that dropped the first job opened the second one's dialog.
    EXPECT_EQ(watcher.seen[1].jobList, QStringList{second + QStringLiteral("(Sent)")});
}

struct CredentialsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool enterCredentials;
    QStringList expectedDialogs;
};

class PickUpCredentials : public QueueIntake,
                          public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(PickUpCredentials, SettingsFirstWhenTheCredentialsAreMissing) {
    const CredentialsCase& c = GetParam();
    TfrmQueue w;
    DialogWatcher watcher(w);
    // Fills in and saves Settings when the case asks for it. Any other dialog, the Send Fax dialog
    // included, is rejected, so each dialog's event loop ends.
    watcher.handle = [&](QDialog* dialog, const SeenDialog& seen) {
        auto* settings = qobject_cast<TfrmSettings*>(dialog);
        if (settings && c.enterCredentials) {
            ui(*settings).UsernameEdit->setText(QStringLiteral("demo"));
            ui(*settings).PasswordEdit->setText(QStringLiteral("secret"));
            ui(*settings).btnSave->click();
        } else {
            dialog->reject();
        }
        Q_UNUSED(seen);
    };
    w.ReceivedBIFile(printDocument(QStringLiteral("job")));
    ASSERT_TRUE(watcher.waitSeen(1));
    // The job leaves the list at the next tick, whether or not it was sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.parts().printJobs->isEmpty(); }, 5000));
    QStringList kinds;
    for (const SeenDialog& s : watcher.seen)
        kinds << s.kind;
    // The list is empty by now, so the pick-up is over and no further dialog can belong to this
    // job.
    EXPECT_EQ(kinds, c.expectedDialogs);
    EXPECT_TRUE(ui(w).Show1->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, PickUpCredentials,
                         ::testing::Values(CredentialsCase{"ClosedEmptyDropsTheJob",
                                                           false,
                                                           {QStringLiteral("Settings")}},
                                           CredentialsCase{"SavedOpensTheSendFaxDialog",
                                                           true,
                                                           {QStringLiteral("Settings"),
                                                            QStringLiteral("SendFax")}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(QueueIntake, ABurstOfTwentyJobsReachesTwentyDialogsInOrder) {
    storeCredentials();
    TfrmQueue w;
    // A job leaves the list only at a tick, so twenty jobs need many of them. At 10 ms they fit
    // into the ten seconds of waitSeen.
    w.parts().sendFaxTimer->setInterval(10);
    DialogWatcher watcher(w);
    QStringList correlations;
    // The loop does not wait between jobs, so they pile up in the list and the order of the
    // dialogs is put to the test.
    for (int i = 0; i < 20; ++i) {
        w.ReceivedBIFile(printDocument(QStringLiteral("job%1").arg(i, 2, 10, QLatin1Char('0'))));
        correlations << lastJob(w).Correlation;
    }
    ASSERT_TRUE(watcher.waitSeen(20)) << watcher.seen.size();
    QStringList shown;
    for (const SeenDialog& s : watcher.seen) {
        shown << s.correlation;
        EXPECT_EQ(s.image, jobFilePath(s.correlation, JobFile::Image).value());
        EXPECT_TRUE(QFile::exists(s.image));
    }
    EXPECT_EQ(shown, correlations);
    // The comparison above would also hold if two jobs shared a correlation. The set drops
    // duplicates, so a size of 20 shows that all differ.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 20);
}

TEST_F(QueueIntake, NoDialogWhileAnotherModalWindowIsOpen) {
    storeCredentials();
    TfrmQueue w;
    w.parts().sendFaxTimer->setInterval(10);
    DialogWatcher watcher(w);
    // A message box, the cover note viewer or a Resend dialog of the cabinet.
    QDialog other(&w);
    // Shown with show() rather than exec(), so the test goes on running. The modality is what
    // makes it the active modal widget, and the watcher leaves it open because it is neither a
    // Send Fax nor a Settings dialog.
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &other);

    w.ReceivedBIFile(printDocument(QStringLiteral("job")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.parts().printJobs->at(0).State == TState::Generated; }, 10000));
    // Created only once the job is Generated, so each of the five ticks had a job it could have
    // picked up.
    QSignalSpy ticks(w.parts().sendFaxTimer, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 5; }, 5000));
    EXPECT_TRUE(watcher.seen.isEmpty());
    EXPECT_EQ(w.parts().printJobs->at(0).State, TState::Generated);

    other.close();
    ASSERT_TRUE(watcher.waitSeen(1));
    EXPECT_EQ(watcher.seen[0].kind, QStringLiteral("SendFax"));
}

// A hand-off while a job's Send Fax dialog is open brings that dialog to the
// front, also while the cabinet is hidden in the notification area (which
// stays hidden) and when the dialog was minimised.
TEST_F(QueueIntake, HandOffBringsTheOpenSendFaxDialogToTheFront) {
    storeCredentials();
    for (const bool cabinetShown : {false, true}) {
        SCOPED_TRACE(cabinetShown ? "cabinet shown" : "cabinet hidden");
        TfrmQueue w;
        w.setVisible(cabinetShown);
        QWidget elsewhere; // another program's window, active before the hand-off
        DialogWatcher watcher(w);
        // cabinetVisible starts as true so that the hidden case fails unless the handler really
        // ran.
        bool restored = false, active = false, cabinetVisible = true;
        watcher.handle = [&](QDialog* dialog, const SeenDialog&) {
            // Minimised and behind another active window: the hand-off has to undo both.
            dialog->showMinimized();
            elsewhere.show();
            elsewhere.activateWindow();
            w.RestoreFromHandOff();
            restored = !(dialog->windowState() & Qt::WindowMinimized) && dialog->isVisible();
            // The window system activates a window with a delay, so this is waited for, while the
            // restored state is checked at once.
            active = QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000);
            cabinetVisible = w.isVisible();
            dialog->reject();
        };
        w.ReceivedBIFile(printDocument(QStringLiteral("job")));
        ASSERT_TRUE(watcher.waitSeen(1));
        EXPECT_EQ(watcher.seen[0].kind, QStringLiteral("SendFax"));
        EXPECT_TRUE(restored);
        EXPECT_TRUE(active);
        EXPECT_EQ(cabinetVisible, cabinetShown);
    }
}

} // namespace
