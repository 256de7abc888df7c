// Entry point of every test executable: an application on the offscreen
// platform, so models and windows can be tested without a display. Where the
// windows are built, it is a QApplication and the Dialogs seam is in test mode
// for every test: no real modal box is ever shown, a question nobody answered
// fails the test, and so does an answer nobody used. The build without widgets
// (FAXDESK_GUI=OFF) runs the model tests in a QGuiApplication.
#include "platform.h"

#include <gtest/gtest.h>

#include <QDir>

#if defined(FAXDESK_TEST_WINDOWS)
#include "dialogs.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#if defined(FAXDESK_TEST_WINDOWS)
namespace {

class DialogsSeamListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Dialogs::setTestMode(true); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const QString& line : Dialogs::unusedAnswers())
            ADD_FAILURE() << line.toStdString();
        Dialogs::setTestMode(true);
    }
};

} // namespace
#endif

int main(int argc, char** argv) {
    platform::prepareWorkerThreads();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    // The offscreen platform reads its fonts from one folder, and the form
    // tests need real text widths. Windows keeps them in %WINDIR%\Fonts; a Wine
    // prefix has none there, so under Wine the machine's own DejaVu fonts serve
    // (drive Z: is the Unix root).
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        const QString windowsFonts = qEnvironmentVariable("WINDIR") + QStringLiteral("/Fonts");
        qputenv("QT_QPA_FONTDIR", QDir(windowsFonts).isEmpty(QDir::Files)
                                      ? QByteArray("Z:/usr/share/fonts/truetype/dejavu")
                                      : windowsFonts.toLocal8Bit());
    }
#endif
    // Log datagrams of the code under test go to loopback, never to the broadcast address.
    if (qEnvironmentVariableIsEmpty("FAXDESK_LOG_DESTINATION"))
        qputenv("FAXDESK_LOG_DESTINATION", "127.0.0.1:12345");
    // The code under test never reaches the desktop keyring of whoever runs the
    // tests: without a session bus, data protection keeps its key in the
    // (test's own) configuration folder. The keyring test runs on a private
    // bus with a keyring it started itself, and says so.
    if (qEnvironmentVariableIsEmpty("FAXDESK_TEST_PRIVATE_KEYRING"))
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (qEnvironmentVariableIsEmpty("FAXDESK_BUILD_DIR"))
        qputenv("FAXDESK_BUILD_DIR", FAXDESK_DEFAULT_BUILD_DIR);
    if (qEnvironmentVariableIsEmpty("FAXDESK_SOURCE_DIR"))
        qputenv("FAXDESK_SOURCE_DIR", FAXDESK_DEFAULT_SOURCE_DIR);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#if defined(FAXDESK_TEST_WINDOWS)

    Dialogs::setTestMode(true);
    Dialogs::setTestFailureHandler(
        [](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    // End-of-test events reach listeners in reverse order, so ours runs before
    // the result printer and a failure it adds is printed with its test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new DialogsSeamListener);
#endif
    return RUN_ALL_TESTS();
}
