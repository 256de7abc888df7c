// The desktop's notification service on a private session bus with a service of
// the test's own: what reaches it, replacement, clicks and dismissals, and a
// service that is missing, silent or gone.
#include "desktopnotifications.h"
#include "notificationbus.h"
#include "scopedenv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using notificationbus::PrivateBus;
using notificationbus::Server;

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>();
        if (!bus->ok()) {
            if (qEnvironmentVariable("CI") == QLatin1StringView("true"))
                FAIL() << bus->whyNot().toStdString();
            GTEST_SKIP() << bus->whyNot().toStdString();
        }
    }

    std::unique_ptr<PrivateBus> bus;
};

TEST_F(DesktopNotificationsTest, ShowsReplacesAndTellsClicksAndDismissals) {
    Server server(bus->address());
    ASSERT_TRUE(server.ok());
    DesktopNotifications notes;
    ASSERT_TRUE(notes.connected());
    QSignalSpy activated(&notes, &DesktopNotifications::activated);
    QSignalSpy dismissed(&notes, &DesktopNotifications::dismissed);
    QSignalSpy notShown(&notes, &DesktopNotifications::notShown);
    QSignalSpy shown(&notes, &DesktopNotifications::shown);

    ASSERT_TRUE(
        notes.show(QStringLiteral("Fax Delivered to: "), QStringLiteral("15550100@Ann"), 3000, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 1; }, 5000));
    const notificationbus::NotifyCall first = server.calls[0];
    EXPECT_EQ(first.summary, QStringLiteral("Fax Delivered to: "));
    EXPECT_EQ(first.body, QStringLiteral("15550100@Ann"));
    EXPECT_EQ(first.replacesId, 0U);
    EXPECT_EQ(first.expireTimeout, 3000);
    EXPECT_EQ(first.actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(first.appName, QStringLiteral("faxdesk"));

    // The next one replaces it.
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_TRUE(
        notes.show(QStringLiteral("Fax Busy to: "), QStringLiteral("15550200@Bob"), 3000, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.calls.size() == 2; }, 5000));
    EXPECT_EQ(server.calls[1].replacesId, first.id);

    // A click on it comes back with its tag; a click on a notification that is
    // not ours, or on an action other than the default, does nothing (the
    // service's signals arrive in order).
    server.invokeAction(first.id + 100);
    server.invokeAction(first.id, QStringLiteral("other"));
    server.invokeAction(first.id);
    ASSERT_TRUE(activated.wait(5000));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 8);

    // Closed by the user (reason 2) is a dismissal; expired (1) is not.
    server.closeNotification(first.id, 1);
    ASSERT_TRUE(notes.show(QStringLiteral("t"), QStringLiteral("x"), 3000, 9));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3; }, 5000));
    ASSERT_EQ(server.calls.size(), 3);
    server.closeNotification(server.calls[2].id, 2);
    ASSERT_TRUE(dismissed.wait(5000));
    ASSERT_EQ(dismissed.size(), 1);
    EXPECT_EQ(dismissed[0][0].toInt(), 9);
    EXPECT_TRUE(notShown.isEmpty());
}

// A service that is missing, never answers, or leaves the bus: each
// notification it does not take is told (it goes to the log) within the bound,
// and nothing waits longer.
TEST_F(DesktopNotificationsTest, AMissingSilentOrVanishedServiceFallsBackWithinTheBound) {
    DesktopNotifications notes;
    ASSERT_TRUE(notes.connected());
    notes.setReplyTimeoutMs(300);
    QSignalSpy notShown(&notes, &DesktopNotifications::notShown);

    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(notes.show(QStringLiteral("no service"), QStringLiteral("a"), 3000, 0));
    EXPECT_LT(call.elapsed(), 300); // the call itself does not wait
    ASSERT_TRUE(notShown.wait(5000));
    EXPECT_EQ(notShown[0][0].toString(), QStringLiteral("no service"));

    {
        Server silent(bus->address(), Server::Answer::Never);
        ASSERT_TRUE(silent.ok());
        ASSERT_TRUE(notes.show(QStringLiteral("silent"), QStringLiteral("b"), 3000, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notShown.size() == 2; }, 5000));
        EXPECT_EQ(silent.calls.size(), 1);
    }

    Server server(bus->address());
    ASSERT_TRUE(server.ok());
    QSignalSpy shown(&notes, &DesktopNotifications::shown);
    ASSERT_TRUE(notes.show(QStringLiteral("back"), QStringLiteral("c"), 3000, 0));
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_EQ(server.calls[0].replacesId, 0U);
    server.quit();
    ASSERT_TRUE(notes.show(QStringLiteral("gone"), QStringLiteral("d"), 3000, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notShown.size() == 3; }, 5000));
    EXPECT_EQ(notShown[2][0].toString(), QStringLiteral("gone"));
    EXPECT_EQ(server.calls.size(), 1);
}

TEST(DesktopNotificationsWithoutBus, ConnectNothingAndShowNothing) {
    testutil::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    DesktopNotifications notes;
    EXPECT_FALSE(notes.connected());
    EXPECT_FALSE(notes.show(QStringLiteral("t"), QStringLiteral("x"), 3000, 0));
}

} // namespace
