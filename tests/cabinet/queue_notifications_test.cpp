// The cabinet on a desktop without a notification area: its balloons reach the
// desktop's notification service (a service of the test's own on a private
// session bus), and a click there does what a click on the balloon does.
#include "cabinettest.h"
#include "dialogs.h"
#include "faxserver.h"
#include "notificationbus.h"
#include "queue.h"
#include "scopedenv.h"
#include "settin.h"
#include "settings.h"
#include "windowtest.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using faxserver::correlation;
using notificationbus::PrivateBus;
using notificationbus::Server;

// Puts a private session bus and a notification server in place before a test creates its window,
// so the window's balloons arrive in server->calls, where a test can read them and answer with a
// click or a close.
class QueueNotifications : public CabinetTest {
protected:
    void SetUp() override {
        CabinetTest::SetUp();
        bus = std::make_unique<PrivateBus>();
        if (!bus->ok()) {
            // On a CI machine a missing bus is a failure, so these tests cannot drop out unnoticed
            // there. Elsewhere they are skipped.
            if (qEnvironmentVariable("CI") == QLatin1StringView("true"))
                FAIL() << bus->whyNot().toStdString();
            GTEST_SKIP() << bus->whyNot().toStdString();
        }
        server = std::make_unique<Server>(bus->address());
        ASSERT_TRUE(server->ok());
        testutil::writeFile(program() + QStringLiteral("ini/Status.ini"),
                            "[7]\r\nCaption=Delivered\r\nImageIndex=1\r\n");
    }
    void TearDown() override { Dialogs::takeBalloons(); }

    // Counts all calls since SetUp, across every window of the test.
    bool waitForCalls(qsizetype n) const {
        return QTest::qWaitFor([&] { return server->calls.size() >= n; }, 10000);
    }

    std::unique_ptr<PrivateBus> bus;
    // Declared after the bus, so it is destroyed first, while its bus still runs.
    std::unique_ptr<Server> server;
    QTemporaryDir serverState;
};

TEST_F(QueueNotifications, APollResultArrivesWithItsTitleAndTextAndItsClickOpensTheCabinet) {
    const QString done = correlation(1);
    auto faxServer = faxserver::start(serverState.path(), {}, {done});
    ASSERT_TRUE(faxServer->ok()) << faxServer->output().toStdString();
    TfrmQueue w;
    // With a notification area the balloon would not have to take the way over the bus.
    ASSERT_FALSE(w.trayAvailable());
    StatusPoll::Options poll = w.parts().statusPoll->options();
    poll.query.tls = false;
    poll.query.port = faxServer->plainPort();
    w.parts().statusPoll->setOptions(poll);
    w.parts().store->saveFaxInfo(QStringLiteral("15550100@Ann"), QStringLiteral("s"),
                                 FaxStatus::Pending, done, QStringLiteral("127.0.0.1"), 0, 1,
                                 QString());
    // The window starts hidden, so only the click can explain that it is visible at the end.
    ASSERT_FALSE(w.isVisible());

    w.getStatusTimerTimer();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(server->calls[0].summary, QStringLiteral("Fax Delivered to: "));
    EXPECT_EQ(server->calls[0].body, QStringLiteral("15550100@Ann"));
    EXPECT_EQ(server->calls[0].expireTimeout, 3000);

    server->invokeAction(server->calls[0].id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, 5000));
}

TEST_F(QueueNotifications, TheFirstStartNoticeOpensSettingsOrIsDismissedForGood) {
    {
        TfrmQueue w;
        w.offerFirstStartNotice();
        ASSERT_TRUE(waitForCalls(1));
        EXPECT_EQ(server->calls[0].summary, QStringLiteral("The fax program is running"));
        bool settingsOpened = false;
        // Set up before the click, so that the dialog is caught as soon as it opens.
        windowtest::whenShown<TfrmSettings>([&](TfrmSettings* settings) {
            settingsOpened = true;
            settings->close();
        });
        server->invokeAction(server->calls[0].id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return settingsOpened; }, 5000));
    }
    EXPECT_FALSE(firstStartNoticeDue());

    // Closed by the user without a click: not shown again either.
    QFile::remove(userSettingsPath());
    {
        TfrmQueue w;
        w.offerFirstStartNotice();
        ASSERT_TRUE(waitForCalls(2));
        // Showing the notice does not settle it. It stays due until the user clicks or closes it.
        ASSERT_TRUE(firstStartNoticeDue());
        // The 2 is the reason given for a notification that the user dismissed.
        server->closeNotification(server->calls[1].id, 2);
        EXPECT_TRUE(QTest::qWaitFor([] { return !firstStartNoticeDue(); }, 5000));
    }
}

} // namespace
