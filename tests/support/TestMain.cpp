// Every test program starts Qt headless before the tests run, as the window's tests need it.
#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A test that reaches a fetch without naming its own server meets a closed loopback port,
    // never the maker's server.
    if (qEnvironmentVariableIsEmpty("PELLORAN_SERVER_HOST"))
        qputenv("PELLORAN_SERVER_HOST", "127.0.0.1:9");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
