/*
 * Runs GetVersionsPage against a local HTTP server and checks its true or false answer, the text
 * left in PageText and the message boxes shown. PELLORAN_SERVER_HOST points the page's address at
 * that server. While it waits, the function keeps calling the pump it was given, so a test can use
 * the pump to move the clock or to throw. The time limit is measured with the source set by
 * SetNowSource, which has to be taken out again before the variables it refers to are gone.
 */
#include "internet/version_check_utils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

const QString kPagePath = QStringLiteral("/downloads/version5/pelloran_versions.htm");

// The window's pump: handles what is pending, waiting for at least one event.
void BlockingPump() {
    // This sleeps until some event arrives, so a fetch that waits on a silent server must provide
    // its own wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A date-time clock that moves only when the test moves it.
struct FakeClock {
    FakeClock() {
        SetNowSource([this] { return now; });
    }
    ~FakeClock() { SetNowSource({}); }
    // The clock source holds this object's address, so a copy would leave it reading the wrong
    // clock.
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    const QDateTime start{QDate(2024, 3, 1), QTime(12, 0)};
    // Initialised from start, which therefore has to be declared first.
    QDateTime now = start;
};

class VersionsPageFetch : public ::testing::Test {
protected:
    void SetUp() override { qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toUtf8()); }
    void TearDown() override {
        qunsetenv("PELLORAN_SERVER_HOST");
        // PageText outlives a test, so a page left in it would show up in the next one.
        PageText.clear();
    }
    TestHttpServer server;
    RecordingPresenter user;
};

// A 404 page with a body still counts as an answer; an empty body is what gives false. The third
// case also shows that an empty body replaces the text left by the second, and the \xe9 bytes,
// which are not valid UTF-8 here, show which decoding is used.
TEST_F(VersionsPageFetch, TheAnswerDependsOnTheBodyNotTheStatus) {
    struct Case {
        QByteArray body;
        int status;
        bool result;
    } cases[] = {{"<html>zipped files \xe9t\xe9</html>", 200, true},
                 {"<html>Not here</html>", 404, true},
                 {"", 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.Serve(kPagePath, c.body, c.status);
        EXPECT_EQ(GetVersionsPage("", "", BlockingPump), c.result);
        // The body as 8-bit text in the system's code page, whatever the answer says.
        EXPECT_EQ(PageText, AnsiDecode(c.body));
    }
    EXPECT_EQ(server.RequestLines().first(), "GET " + kPagePath + " HTTP/1.0");
    EXPECT_TRUE(user.Boxes().isEmpty());
}

TEST_F(VersionsPageFetch, APageInSeveralPiecesIsWhole) {
    server.ServePieces(kPagePath, {"<html>", "zipped files", "</html>"}, 40);
    EXPECT_TRUE(GetVersionsPage("", "", BlockingPump));
    EXPECT_EQ(PageText, "<html>zipped files</html>");
}

TEST_F(VersionsPageFetch, ThroughTheProxyOnlyWhenAHostIsGiven) {
    TestHttpServer proxy;
    proxy.Serve(kPagePath, "from the proxy");
    server.Serve(kPagePath, "direct");
    // A name under .invalid never resolves, so this page can only come through the proxy, which is
    // sent the full address in the request line.
    qputenv("PELLORAN_SERVER_HOST", "www.pelloran.invalid");
    EXPECT_TRUE(GetVersionsPage("127.0.0.1", QString::number(proxy.Port()), BlockingPump));
    EXPECT_EQ(PageText, "from the proxy");
    EXPECT_EQ(proxy.RequestLines(),
              QStringList{"GET http://www.pelloran.invalid" + kPagePath + " HTTP/1.0"});

    // A port without a host is not refused and not used.
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toUtf8());
    EXPECT_TRUE(GetVersionsPage("", QString::number(proxy.Port()), BlockingPump));
    EXPECT_EQ(PageText, "direct");
    // Still the one request from the first fetch, so the port alone did not lead to the proxy.
    EXPECT_EQ(proxy.RequestCount(), 1);
    EXPECT_TRUE(user.Boxes().isEmpty());
}

TEST_F(VersionsPageFetch, AHostWithoutAPortIsRefusedBeforeAnyRequest) {
    server.Serve(kPagePath, "page");
    PageText = "previous page";
    EXPECT_FALSE(GetVersionsPage("proxy.example", "", BlockingPump));
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].text, "Both proxy server and port are needed");
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_EQ(user.Boxes()[0].buttons, TMsgDlgButtons{mbOK});
    EXPECT_EQ(PageText, "previous page");
    // Gives a wrongly started request time to reach the server; without the wait a count of 0
    // would prove nothing.
    PumpFor(50);
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(VersionsPageFetch, FailedTransfersAnswerFalseWithoutAMessage) {
    server.ServeCut(kPagePath, QByteArray(5000, 'p'), 1000);
    EXPECT_FALSE(GetVersionsPage("", "", BlockingPump));
    // Relies on nothing listening on port 1, so that the connection itself fails.
    qputenv("PELLORAN_SERVER_HOST", "127.0.0.1:1");
    EXPECT_FALSE(GetVersionsPage("", "", BlockingPump));
    EXPECT_TRUE(user.Boxes().isEmpty());
}

// The elapsed time is compared in whole seconds and must exceed 40. Each pass adds 500 ms: after
// 81 passes 40500 ms still count as 40, and after 82 passes 41000 ms count as 41 and end the wait.
// A body that has only partly arrived is not put into PageText.
TEST_F(VersionsPageFetch, NoAnswerEndsAtTheFirstTestPastFortyWholeSeconds) {
    struct Case {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"no answer", [&] { server.ServeStall(kPagePath); }},
        {"body without its end", [&] { server.ServeStallAfter(kPagePath, "<html>zipped files"); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        FakeClock clock;
        int passes = 0;
        const bool result = GetVersionsPage("", "", [&] {
            // Must not block, because the stalled server sends nothing that would wake it and the
            // fake clock moves only after this call.
            QCoreApplication::processEvents();
            clock.now = clock.now.addMSecs(500);
            ++passes;
        });
        EXPECT_FALSE(result);
        EXPECT_EQ(clock.start.msecsTo(clock.now), 41000);
        EXPECT_EQ(passes, 82);
        EXPECT_TRUE(PageText.isEmpty());
    }
    EXPECT_TRUE(user.Boxes().isEmpty());
}

TEST_F(VersionsPageFetch, ABlockingPumpIsWokenAtTheLimit) {
    server.ServeStall(kPagePath);
    // The limit falls due one second after the start; nothing else will ever arrive.
    int calls = 0;
    const QDateTime start = QDateTime::currentDateTime();
    // The first call returns the start and later ones the real time plus 40 seconds, so one real
    // second brings the count to 41.
    SetNowSource([&] { return ++calls == 1 ? start : QDateTime::currentDateTime().addSecs(40); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(GetVersionsPage("", "", BlockingPump));
    SetNowSource({});
    EXPECT_LT(elapsed.elapsed(), 20000);
}

TEST_F(VersionsPageFetch, AnExceptionDuringTheWaitAbortsAndAnswersFalse) {
    // Thrown while the request runs, and thrown after the whole page has arrived.
    server.ServeStall("/stall");
    server.Serve(kPagePath, "<html>zipped files</html>");
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toUtf8());
    int passes = 0;
    EXPECT_FALSE(GetVersionsPage("", "", [&] {
        BlockingPump();
        // Lets the fetch run until the page is in PageText and throws only then; the count of 1000
        // keeps a page that never comes from looping without end.
        if (PageText.isEmpty() && ++passes < 1000)
            return;
        throw Exception("pump failed");
    }));
    EXPECT_EQ(PageText, "<html>zipped files</html>");

    EXPECT_FALSE(GetVersionsPage("", "", [] { throw std::runtime_error("at once"); }));
    // A port that is no number stops the request from starting, and this too ends in false without
    // a box, unlike a port that is missing.
    EXPECT_FALSE(GetVersionsPage("127.0.0.1", "no port", BlockingPump));
    EXPECT_TRUE(user.Boxes().isEmpty());
}

TEST_F(VersionsPageFetch, AnEndlessPageEndsTheFetchAsFailed) {
    server.ServeEndless(kPagePath);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(GetVersionsPage("", "", BlockingPump));
    // Ending before 40 real seconds have passed shows that something other than the time limit
    // stopped the page.
    EXPECT_LT(elapsed.elapsed(), 40000);
    EXPECT_TRUE(PageText.isEmpty());
    EXPECT_TRUE(user.Boxes().isEmpty());
}

// The setting replaces the host, with a port if it has one, and leaves the path as it is.
TEST(VersionsPageUrl, HostComesFromTheSetting) {
    qunsetenv("PELLORAN_SERVER_HOST");
    EXPECT_EQ(VersionsPageURL(),
              "http://www.pelloran.com/downloads/version5/pelloran_versions.htm");
    qputenv("PELLORAN_SERVER_HOST", "127.0.0.1:8080");
    EXPECT_EQ(VersionsPageURL(), "http://127.0.0.1:8080/downloads/version5/pelloran_versions.htm");
    qunsetenv("PELLORAN_SERVER_HOST");
}

} // namespace
