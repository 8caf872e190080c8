/*
 * Runs THttpCli against a local TestHttpServer and checks which events it raises, in what order
 * and with what code. GetASync only starts a request; the events come while PumpUntil or PumpFor
 * turns the event loop, and RecordedClient collects them. A completed exchange gives data events
 * for a body that is not empty, then the end event, then one report with httperrNoError, while a
 * failed transfer is reported without the end event. The later tests abort, free or release the
 * client at awkward moments, also from inside its own handlers, and check that no report is
 * doubled or comes too late.
 */
#include "platform/crash/CrashHandler.h"
#include "platform/net/HttpCli.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One report of OnRequestDone. Tests compare the whole list of these, so a second report fails
// them just as a wrong code does.
struct Done {
    THttpRequest request;
    uint16_t errCode;
    bool operator==(const Done&) const = default;
};

// A client with every event recorded, the body written into a string stream.
struct RecordedClient {
    // The handlers capture this and the client keeps a pointer to body, so the object must stay
    // where it was built. ManyClientsRunAtOnce holds its clients by pointer, which keeps them in
    // place while the vector grows.
    explicit RecordedClient(const QString& url) : client(std::make_unique<THttpCli>()) {
        client->URL = url;
        client->RcvdStream = &body;
        client->OnDocData = [this](TObject* sender, const char*, int len) {
            EXPECT_EQ(sender, client.get());
            events << QStringLiteral("data");
            // Counted apart from the stream, so a test can compare what the events announced with
            // what was written.
            pieceBytes += len;
        };
        client->OnDocEnd = [this](TObject*) { events << QStringLiteral("end"); };
        client->OnRequestDone = [this](TObject* sender, THttpRequest request, uint16_t code) {
            EXPECT_EQ(sender, client.get());
            events << QStringLiteral("done");
            done.push_back({request, code});
        };
    }
    // Starts the request and waits for its report; false means that none came in time. Before a
    // second use done must be cleared, or the wait ends at once on the old report.
    bool Fetch() {
        client->GetASync();
        return PumpUntil([this] { return !done.empty(); });
    }
    QByteArray Body() const { return body.Bytes(); }

    // Declared before client and therefore destroyed after it, so the stream is still there while
    // the client goes.
    TStringStream body;
    std::unique_ptr<THttpCli> client;
    QStringList events;
    int pieceBytes = 0;
    std::vector<Done> done;
};

// The system picks a free port, and the probe stops listening when the function returns. A
// connection to that port is then refused.
quint16 ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

TEST(HttpCli, CompletedExchangesReportZeroWhateverTheStatus) {
    TestHttpServer server;
    server.Serve("/page.htm", "<html>versions</html>");
    server.Serve("/missing.htm", "<html>no such page</html>", 404);
    server.Serve("/empty.htm", "");
    server.ServePieces("/pieces.htm", {"first,", "second,", "third"}, 30);

    struct Case {
        const char* path;
        QByteArray body;
        int status;
    } cases[] = {{"/page.htm", "<html>versions</html>", 200},
                 {"/missing.htm", "<html>no such page</html>", 404},
                 {"/empty.htm", "", 200},
                 {"/pieces.htm", "first,second,third", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordedClient fetch(server.Url(c.path));
        ASSERT_TRUE(fetch.Fetch());
        // Runs on for a moment after the report, so that a second one would be caught by the
        // comparison below.
        PumpFor(50);
        // The code tells whether the exchange was completed, not whether the page was found: the
        // 404 also reports httperrNoError, and the difference shows only in StatusCode.
        EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, httperrNoError}}));
        EXPECT_EQ(fetch.Body(), c.body);
        EXPECT_EQ(fetch.pieceBytes, c.body.size());
        EXPECT_EQ(fetch.client->StatusCode(), c.status);
        EXPECT_EQ(fetch.events.last(), "done");
        // The end event comes directly before the report, after any data.
        EXPECT_EQ(fetch.events[fetch.events.size() - 2], "end");
        // Data events are missing exactly when the body is empty; an empty page raises no event
        // with length 0.
        EXPECT_EQ(fetch.events.count("data") == 0, c.body.isEmpty());
    }
    // Sent directly, the request names just the path, and it asks as HTTP/1.0.
    EXPECT_EQ(server.RequestLines().first(), "GET /page.htm HTTP/1.0");
}

TEST(HttpCli, BodyInPiecesIsReportedPieceByPiece) {
    TestHttpServer server;
    server.ServePieces("/slow.htm", {"one ", "two ", "three"}, 150);
    RecordedClient fetch(server.Url("/slow.htm"));
    ASSERT_TRUE(fetch.Fetch());
    // Not exactly three, because pieces may reach the client together; two already show that it
    // does not wait for the whole body.
    EXPECT_GE(fetch.events.count("data"), 2);
    EXPECT_EQ(fetch.Body(), "one two three");
}

TEST(HttpCli, FollowsFiveRedirectionsAndFailsAtTheSixth) {
    TestHttpServer server;
    server.Serve("/target.htm", "arrived");
    // Builds a chain: /r1 leads to the target, /r2 to /r1 and so on, so that /rN needs N
    // redirections. /r5 just arrives, while /r6 asks for one too many.
    for (int i = 1; i <= 6; ++i)
        server.ServeRedirect(QStringLiteral("/r%1").arg(i),
                             i == 1 ? server.Url("/target.htm")
                                    : server.Url(QStringLiteral("/r%1").arg(i - 1)));

    RecordedClient five(server.Url("/r5"));
    ASSERT_TRUE(five.Fetch());
    EXPECT_EQ(five.done, (std::vector<Done>{{httpGET, httperrNoError}}));
    EXPECT_EQ(five.Body(), "arrived");

    RecordedClient six(server.Url("/r6"));
    ASSERT_TRUE(six.Fetch());
    EXPECT_EQ(six.done, (std::vector<Done>{{httpGET, httperrTooManyRedirects}}));
    EXPECT_FALSE(six.events.contains("end"));
}

TEST(HttpCli, FailuresReportDistinctCodesWithoutDocEnd) {
    TestHttpServer server;
    // The answer promises 100000 bytes and the connection ends after 4000, so the missing bytes
    // must make it a failure.
    server.ServeCut("/cut.zip", QByteArray(100000, 'z'), 4000);
    struct Case {
        QString url;
        uint16_t code;
    } cases[] = {
        {server.Url("/cut.zip"), httperrConnectionClosed},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort()), httperrConnectionRefused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        RecordedClient fetch(c.url);
        ASSERT_TRUE(fetch.Fetch());
        EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, c.code}}));
        EXPECT_FALSE(fetch.events.contains("end"));
        // The client also has words for the failure, beside the code.
        EXPECT_FALSE(fetch.client->ReasonPhrase().isEmpty());
    }
}

TEST(HttpCli, AHostNameIsLookedUp) {
    TestHttpServer server;
    server.Serve("/page", "by name");
    // Reaches the same server by name instead of by number, so the request must first look the
    // name up.
    RecordedClient fetch(QStringLiteral("http://localhost:%1/page").arg(server.Port()));
    ASSERT_TRUE(fetch.Fetch());
    EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, httperrNoError}}));
    EXPECT_EQ(fetch.Body(), "by name");
}

TEST(HttpCli, AnswersItCannotReadAreFailures) {
    TestHttpServer server;
    // Only the first lines of a head, without the empty line that closes it, so that each case can
    // add its own header lines.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* name;
        QByteArray answer;
        uint16_t code;
        // What must be in the stream afterwards. For a refused answer that is nothing: in the
        // chunked case, for example, none of the bytes after the head may have been written.
        QByteArray body;
    } cases[] = {
        {"no HTTP", "SSH-2.0-OpenSSH\r\n\r\n", httperrProtocol, ""},
        {"length not a number", ok + "Content-Length: 4x\r\n\r\nbody", httperrProtocol, ""},
        {"negative length", ok + "Content-Length: -4\r\n\r\nbody", httperrProtocol, ""},
        {"two lengths", ok + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nbody", httperrProtocol,
         ""},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n",
         httperrProtocol, ""},
        {"endless head", ok + "X-Filler: " + QByteArray(70000, 'f'), httperrProtocol, ""},
        {"head cut short", ok + "Content-Length: 4\r\n", httperrConnectionClosed, ""},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 4\r\n\r\nbody", 0, "body"},
        {"longer than its length", ok + "Content-Length: 4\r\n\r\nbody and more", 0, "body"},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes go out exactly as given. The refused heads have no length, a doubtful length,
        // a coding that the client does not read, or no end within 70000 bytes. A body longer than
        // its length is cut, "body and more" to "body", and a 204 has no body even where it names
        // a length of 9.
        server.ServeRaw("/raw", c.answer);
        RecordedClient fetch(server.Url("/raw"));
        ASSERT_TRUE(fetch.Fetch());
        EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, c.code}}));
        EXPECT_EQ(fetch.Body(), c.body);
        EXPECT_EQ(fetch.events.contains("end"), c.code == 0);
    }
}

TEST(HttpCli, ProxyIsUsedOnlyWhenNamed) {
    TestHttpServer proxy;
    proxy.Serve("/downloads/version5/a.zip", "through the proxy");

    // Names under .invalid never resolve, so an answer can only have come through the proxy.
    RecordedClient viaProxy("http://pelloran.invalid/downloads/version5/a.zip");
    viaProxy.client->Proxy = "127.0.0.1";
    viaProxy.client->ProxyPort = QString::number(proxy.Port());
    ASSERT_TRUE(viaProxy.Fetch());
    EXPECT_EQ(viaProxy.done, (std::vector<Done>{{httpGET, httperrNoError}}));
    EXPECT_EQ(viaProxy.Body(), "through the proxy");
    // A proxy is sent the full address, since it has to find the host itself; the direct request
    // below carries only the path.
    EXPECT_EQ(proxy.RequestLines(),
              QStringList{"GET http://pelloran.invalid/downloads/version5/a.zip HTTP/1.0"});

    // Without a host the port is not even read.
    RecordedClient direct(proxy.Url("/downloads/version5/a.zip"));
    direct.client->ProxyPort = "not a port";
    ASSERT_TRUE(direct.Fetch());
    EXPECT_EQ(direct.Body(), "through the proxy");
    EXPECT_EQ(proxy.RequestLines().last(), "GET /downloads/version5/a.zip HTTP/1.0");
}

TEST(HttpCli, GetASyncRaisesWhenTheRequestCannotStart) {
    TestHttpServer server;
    server.ServeStall("/stall");
    // In three cases the proxy port is at fault: no number, empty, or 70000, which is above the
    // highest port 65535. The last two have no address, and one that is not http.
    struct Case {
        QString url, proxy, port;
    } cases[] = {{server.Url("/x"), "127.0.0.1", "abc"},
                 {server.Url("/x"), "127.0.0.1", ""},
                 {server.Url("/x"), "127.0.0.1", "70000"},
                 {"", "", "80"},
                 {"ftp://127.0.0.1/x", "", "80"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.port.toStdString());
        RecordedClient fetch(c.url);
        fetch.client->Proxy = c.proxy;
        fetch.client->ProxyPort = c.port;
        // The error comes out of the call itself. The events checked below stay empty, so the
        // caller learns of it in one way only and must not wait for a report.
        EXPECT_THROW(fetch.client->GetASync(), Exception);
        PumpFor(20);
        EXPECT_TRUE(fetch.events.isEmpty());
    }
    RecordedClient busy(server.Url("/stall"));
    busy.client->GetASync();
    // A client runs one request at a time; a second start during the first is refused with an
    // exception.
    EXPECT_THROW(busy.client->GetASync(), Exception);
}

TEST(HttpCli, AbortEndsARunningRequestOnceWithCodeThree) {
    TestHttpServer server;
    server.ServeStall("/stall");
    RecordedClient fetch(server.Url("/stall"));
    fetch.client->GetASync();
    // Waits until the server holds the request, so that Abort meets one that is really under way.
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 1; }));
    fetch.client->Abort();
    // Checked before the event loop turns again: Abort reports while it runs, not later.
    EXPECT_EQ(fetch.done, (std::vector<Done>{{httpABORT, httperrAborted}}));
    EXPECT_EQ(fetch.client->ReasonPhrase(), "Connection aborted on request");
    PumpFor(100);
    EXPECT_EQ(fetch.done.size(), 1u);

    // The client is idle again: a new request runs normally.
    server.Serve("/again", "again");
    fetch.client->URL = server.Url("/again");
    // Fetch waits for done to be filled, so the report of the abort has to go first.
    fetch.done.clear();
    ASSERT_TRUE(fetch.Fetch());
    EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, httperrNoError}}));
}

TEST(HttpCli, AbortOfAnIdleClientReportsAtOnceWithZero) {
    RecordedClient idle("http://127.0.0.1/x");
    idle.client->Abort();
    // No request ran, so there is nothing to break off: the request kind is httpABORT, but the
    // code is that of success. The address is never contacted.
    EXPECT_EQ(idle.done, (std::vector<Done>{{httpABORT, httperrNoError}}));
}

TEST(HttpCli, NoEventAfterTheClientIsFreed) {
    TestHttpServer server;
    server.ServeStall("/stall");
    server.ServePieces("/pieces", {"a", "b", "c"}, 50);
    for (const char* path : {"/stall", "/pieces"}) {
        RecordedClient fetch(server.Url(path));
        fetch.client->GetASync();
        // Long enough for the request to start, and short enough that the 50 ms steps of /pieces
        // are not all through.
        PumpFor(60);
        QStringList before = fetch.events;
        fetch.client.reset();
        // Outlasts the pieces still to come, so an event from the freed client would have time to
        // appear.
        PumpFor(250);
        EXPECT_EQ(fetch.events, before) << path;
    }
}

TEST(HttpCli, FreeingFromInsideItsOwnHandlersIsSafe) {
    TestHttpServer server;
    server.ServePieces("/pieces", {"a", "b", "c"}, 30);
    server.Serve("/page", "page");

    RecordedClient inData(server.Url("/pieces"));
    // This handler belongs to the client that it destroys. It therefore frees the client as its
    // last step and uses nothing of it afterwards; the client's own code must likewise stop once
    // the handler returns.
    inData.client->OnDocData = [&](TObject*, const char*, int) {
        inData.events << "data";
        inData.client.reset();
    };
    inData.client->GetASync();
    PumpFor(300);
    // The server had three pieces to send, but the first event was the last.
    EXPECT_EQ(inData.events, QStringList{"data"});

    RecordedClient inDone(server.Url("/page"));
    inDone.client->OnRequestDone = [&](TObject*, THttpRequest, uint16_t) {
        inDone.events << "done";
        inDone.client.reset();
    };
    ASSERT_TRUE(inDone.client != nullptr);
    inDone.client->GetASync();
    ASSERT_TRUE(PumpUntil([&] { return inDone.client == nullptr; }));
    PumpFor(50);
    // The client was freed in the last event of the exchange, so all three were still raised, in
    // their usual order.
    EXPECT_EQ(inDone.events, (QStringList{"data", "end", "done"}));

    // An abort from inside the data event, then the client freed from the report it raises.
    server.ServeEndless("/endless");
    RecordedClient abortInData(server.Url("/endless"));
    abortInData.client->OnDocData = [&](TObject*, const char*, int) {
        // Abort raises the report before it returns, and that report frees the client. Control
        // then runs back through Abort and this handler while the client is already gone.
        abortInData.client->Abort();
    };
    abortInData.client->OnRequestDone = [&](TObject*, THttpRequest request, uint16_t code) {
        abortInData.done.push_back({request, code});
        abortInData.client.reset();
    };
    abortInData.client->GetASync();
    ASSERT_TRUE(PumpUntil([&] { return abortInData.client == nullptr; }));
    PumpFor(50);
    EXPECT_EQ(abortInData.done, (std::vector<Done>{{httpABORT, httperrAborted}}));
}

TEST(HttpCli, AHandlerExceptionEndsOnlyThatHandler) {
    QStringList reported;
    // The handler is global and refers to a variable of this test, so it must be taken out again
    // before the test ends.
    SetExceptionHandler([&](const std::exception& e) { reported << ExceptionMessage(e); });
    TestHttpServer server;
    server.Serve("/page", "page");
    RecordedClient fetch(server.Url("/page"));
    fetch.client->OnDocEnd = [](TObject*) { throw Exception("handler failed"); };
    ASSERT_TRUE(fetch.Fetch());
    SetExceptionHandler({});
    EXPECT_EQ(reported, QStringList{"handler failed"});
    // The exception went to the exception handler, and the request still finished with its normal
    // report.
    EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, httperrNoError}}));
}

// A stream on a full disk.
class FailingStream : public TStringStream {
public:
    // Claims that no byte was taken, which the client has to treat as a failed write.
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(HttpCli, AStreamThatCannotBeWrittenEndsTheRequestAtOnceAsOneFailure) {
    QStringList reported;
    SetExceptionHandler([&](const std::exception& e) { reported << ExceptionMessage(e); });
    TestHttpServer server;
    server.ServePieces("/a.zip", {"one", "two", "three"}, 30);
    RecordedClient fetch(server.Url("/a.zip"));
    FailingStream full;
    fetch.client->RcvdStream = &full;
    ASSERT_TRUE(fetch.Fetch());
    // Covers the time in which the other two pieces would arrive, so a second failure would show.
    PumpFor(150);
    SetExceptionHandler({});
    // Nothing reaches the application: the failure is the request's own, reported once.
    EXPECT_TRUE(reported.isEmpty());
    // There is no data event either: a piece that could not be written is not announced.
    EXPECT_EQ(fetch.events, QStringList{"done"});
    EXPECT_EQ(fetch.done, (std::vector<Done>{{httpGET, httperrWriteFailed}}));
    EXPECT_EQ(fetch.client->ReasonPhrase(), "Stream write error");
}

TEST(HttpCli, WithoutALengthOnlyAnOrderlyCloseEndsTheBody) {
    TestHttpServer server;
    // With no length given, the close of the connection is all that marks the end of the body. An
    // orderly close means complete; a reset leaves open whether more was to come and is therefore
    // a failure.
    const QByteArray firstHalf(3000, 'r');
    server.ServeUnsized("/closed.htm", firstHalf);
    server.ServeReset("/reset.htm", firstHalf, 100);

    RecordedClient closed(server.Url("/closed.htm"));
    ASSERT_TRUE(closed.Fetch());
    EXPECT_EQ(closed.done, (std::vector<Done>{{httpGET, httperrNoError}}));
    EXPECT_EQ(closed.Body(), firstHalf);

    RecordedClient reset(server.Url("/reset.htm"));
    ASSERT_TRUE(reset.Fetch());
    EXPECT_EQ(reset.done, (std::vector<Done>{{httpGET, httperrConnectionReset}}));
    EXPECT_FALSE(reset.events.contains("end"));
    // After the reset StatusCode reads 0, so it cannot be mistaken for the status of a completed
    // answer.
    EXPECT_EQ(reset.client->StatusCode(), 0);
}

TEST(HttpCli, ARequestIsReportedOnceWhereverAbortIsCalled) {
    TestHttpServer server;
    server.Serve("/page", "page");
    // Where the test calls Abort: after the report, in the end event just before it, or within the
    // report itself. Only in the end event is the request still open, so only there does the abort
    // become the result.
    enum class AbortIn { After, DocEnd, RequestDone };
    struct Case {
        const char* name;
        AbortIn where;
        std::vector<Done> expected;
    } cases[] = {{"after the report", AbortIn::After, {{httpGET, httperrNoError}}},
                 {"in OnDocEnd", AbortIn::DocEnd, {{httpABORT, httperrAborted}}},
                 {"in OnRequestDone", AbortIn::RequestDone, {{httpGET, httperrNoError}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedClient fetch(server.Url("/page"));
        if (c.where == AbortIn::DocEnd)
            fetch.client->OnDocEnd = [&](TObject*) { fetch.client->Abort(); };
        if (c.where == AbortIn::RequestDone)
            fetch.client->OnRequestDone = [&](TObject*, THttpRequest request, uint16_t code) {
                // This handler replaces the recording one, so it has to note the report itself, or
                // Fetch would wait in vain.
                fetch.done.push_back({request, code});
                fetch.client->Abort();
            };
        ASSERT_TRUE(fetch.Fetch());
        // By now the request has been reported in all three cases, so this call must add nothing.
        // That differs from a client that never ran a request, which answers Abort with a report
        // of its own.
        fetch.client->Abort();
        PumpFor(50);
        EXPECT_EQ(fetch.done, c.expected);
    }
}

// A client that notes when it is freed.
class NotedClient : public THttpCli {
public:
    // Keeps a reference to the test's flag, which must therefore outlive the client.
    explicit NotedClient(bool& freed) : fFreed(freed) {}
    ~NotedClient() override { fFreed = true; }

private:
    bool& fFreed;
};

TEST(HttpCli, ReleaseWhileItsHandlerRunsFreesTheClientWhenTheHandlerReturns) {
    TestHttpServer server;
    server.Serve("/a.zip", "archive");
    bool freed = false;
    auto* client = new NotedClient(freed);
    client->URL = server.Url("/a.zip");
    // Read again in the handler after the release, to show that the object still holds its values.
    client->Tag = 7;
    bool handlerReturned = false;
    QStringList seenInHandler;
    client->OnRequestDone = [&](TObject* sender, THttpRequest, uint16_t) {
        // A modal box: other events run meanwhile, and one of them releases the client.
        QTimer::singleShot(10, [client] { client->Release(); });
        // Turns the event loop inside the handler for longer than the timer's 10 ms, so Release is
        // called while the handler is still on the stack.
        PumpFor(60);
        seenInHandler << QString::number(static_cast<THttpCli*>(sender)->Tag)
                      << (freed ? "freed" : "alive");
        handlerReturned = true;
    };
    client->GetASync();
    ASSERT_TRUE(PumpUntil([&] { return handlerReturned; }));
    EXPECT_EQ(seenInHandler, (QStringList{"7", "alive"}));
    // The delayed release has been carried out once the handler is left, so the test does not
    // delete the client itself.
    EXPECT_TRUE(freed);
}

TEST(HttpCli, AReleasedClientReportsNothing) {
    TestHttpServer server;
    server.ServeStall("/stall");
    server.ServePieces("/pieces", {"a", "b", "c"}, 30);
    for (const char* path : {"/stall", "/pieces"}) {
        SCOPED_TRACE(path);
        bool freed = false;
        QStringList events;
        auto* client = new NotedClient(freed);
        client->URL = server.Url(path);
        client->OnDocData = [&](TObject*, const char*, int) { events << "data"; };
        client->OnRequestDone = [&](TObject*, THttpRequest, uint16_t) { events << "done"; };
        client->GetASync();
        ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() > 0; }));
        client->Release();
        // No handler of the client is running here, so Release frees it at once instead of
        // waiting.
        EXPECT_TRUE(freed);
        PumpFor(150);
        // Data may have arrived before the release and is no fault; only the report must not come.
        EXPECT_FALSE(events.contains("done"));
    }
}

TEST(HttpCli, ManyClientsRunAtOnce) {
    TestHttpServer server;
    constexpr int kClients = 24;
    // Every request is in the server's hands at the same time: none of them is ever answered.
    server.ServeStall("/stall");
    std::vector<std::unique_ptr<RecordedClient>> stalled;
    for (int i = 0; i < kClients; ++i) {
        stalled.push_back(std::make_unique<RecordedClient>(server.Url("/stall")));
        stalled.back()->client->GetASync();
    }
    // The count can reach 24 only if no client waits for another to finish, since none of these
    // requests ever ends.
    EXPECT_TRUE(PumpUntil([&] { return server.RequestCount() == kClients; }));
    // Frees all the clients in the middle of their requests, before the second half begins.
    stalled.clear();

    std::vector<std::unique_ptr<RecordedClient>> fetches;
    for (int i = 0; i < kClients; ++i) {
        const QString path = QStringLiteral("/archive%1.zip").arg(i);
        // Each archive has its own letter and number, so bytes that went to the wrong client would
        // show. Number 3, for example, is 3000 times "d" followed by "3".
        server.ServePieces(path, {QByteArray(3000, char('a' + i)), QByteArray::number(i)}, 20);
        fetches.push_back(std::make_unique<RecordedClient>(server.Url(path)));
        fetches.back()->client->GetASync();
    }
    ASSERT_TRUE(PumpUntil([&] {
        // The wait ends when the slowest client has reported; one still without a report keeps it
        // going.
        for (const auto& f : fetches)
            if (f->done.empty())
                return false;
        return true;
    }));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(fetches[i]->done, (std::vector<Done>{{httpGET, httperrNoError}}));
        EXPECT_EQ(fetches[i]->Body(), QByteArray(3000, char('a' + i)) + QByteArray::number(i));
    }
}

} // namespace
