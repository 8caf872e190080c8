#pragma once
// An HTTP server on the loopback interface for tests (and the demo): routes by path, any status,
// stalls, cut connections, redirections, bodies in delayed pieces. It also answers requests with
// an absolute URI, as an HTTP proxy would, and records every request line it saw.
//
// It runs on the thread that creates it: it answers while that thread's event loop runs.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

class TestHttpServer {
public:
    // Listens on 127.0.0.1 on a port of the system's choice (or on the given one).
    explicit TestHttpServer(quint16 port = 0);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 Port() const;
    // "127.0.0.1:<port>", the form of a server-host setting.
    QString HostAndPort() const;
    QString Url(const QString& path) const;

    // An answer with the status and body; an unknown path answers 404.
    void Serve(const QString& path, const QByteArray& body, int status = 200);
    // Serves every file below the folder under the path prefix (prefix + relative file name).
    void ServeFolder(const QString& prefix, const QString& folder);
    // Reads the request and never answers; the connection stays open.
    void ServeStall(const QString& path);
    // Announces the body's full length, sends its first `sentBytes` bytes, then closes.
    void ServeCut(const QString& path, const QByteArray& body, int sentBytes);
    // Answers 302 with a Location header.
    void ServeRedirect(const QString& path, const QString& location);
    // Sends the pieces one after the other, `delayMs` apart (the length is announced).
    void ServePieces(const QString& path, const QList<QByteArray>& pieces, int delayMs);
    // Headers without a length, then a body that never ends.
    void ServeEndless(const QString& path);
    // Headers and the first piece, then nothing more, the connection left open.
    void ServeStallAfter(const QString& path, const QByteArray& firstPiece);
    // The bytes as the whole answer, head and all, then an orderly close.
    void ServeRaw(const QString& path, const QByteArray& answer);
    // Headers without a length, the body, then an orderly close.
    void ServeUnsized(const QString& path, const QByteArray& body);
    // Headers without a length and the first piece; `delayMs` later the connection is reset
    // (an RST, not an orderly close).
    void ServeReset(const QString& path, const QByteArray& firstPiece, int delayMs = 50);

    // Request lines in the order they arrived, e.g. "GET /a HTTP/1.0", or for a request sent to
    // the server as a proxy "GET http://host/a HTTP/1.0".
    QStringList RequestLines() const { return fRequestLines; }
    // Called with each request line as it arrives.
    void SetRequestObserver(std::function<void(const QString& requestLine)> observer) {
        fObserver = std::move(observer);
    }
    int RequestCount() const { return int(fRequestLines.size()); }

private:
    struct Route;

    void Accept();
    void Read(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const QString& path);
    const Route* Find(const QString& path) const;

    std::unique_ptr<QTcpServer> fServer;
    QMap<QString, std::shared_ptr<Route>> fRoutes;
    QMap<QString, QString> fFolders;
    QStringList fRequestLines;
    std::function<void(const QString&)> fObserver;
};

// Runs the event loop until the condition holds or the time is up; answers the condition.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Runs the event loop for the given time (to show that nothing more arrives).
void PumpFor(int milliseconds);
