// Entry point of every test executable: a QApplication on the offscreen
// platform, so models and windows can be tested without a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FAXDESK_BUILD_DIR"))
        qputenv("FAXDESK_BUILD_DIR", FAXDESK_DEFAULT_BUILD_DIR);
    if (qEnvironmentVariableIsEmpty("FAXDESK_SOURCE_DIR"))
        qputenv("FAXDESK_SOURCE_DIR", FAXDESK_DEFAULT_SOURCE_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
