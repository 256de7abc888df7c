// Entry point of every test executable: a QApplication on the offscreen
// platform, so models and windows can be tested without a display. The Dialogs
// seam is in test mode for every test: no real modal box is ever shown, a
// question nobody answered fails the test, and so does an answer nobody used.
#include "dialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Log datagrams of the code under test go to loopback, never to the broadcast address.
    if (qEnvironmentVariableIsEmpty("FAXDESK_LOG_DESTINATION"))
        qputenv("FAXDESK_LOG_DESTINATION", "127.0.0.1:12345");
    if (qEnvironmentVariableIsEmpty("FAXDESK_BUILD_DIR"))
        qputenv("FAXDESK_BUILD_DIR", FAXDESK_DEFAULT_BUILD_DIR);
    if (qEnvironmentVariableIsEmpty("FAXDESK_SOURCE_DIR"))
        qputenv("FAXDESK_SOURCE_DIR", FAXDESK_DEFAULT_SOURCE_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    Dialogs::setTestMode(true);
    Dialogs::setTestFailureHandler(
        [](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    // End-of-test events reach listeners in reverse order, so ours runs before
    // the result printer and a failure it adds is printed with its test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new DialogsSeamListener);
    return RUN_ALL_TESTS();
}
