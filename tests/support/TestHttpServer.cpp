/*
 * Answers HTTP requests on the loopback interface with a behaviour chosen per path, including slow
 * and broken answers. The Serve methods only store what to do; a new connection goes through
 * Accept to Read, which gathers the request head, records its first line and hands the decoded
 * path to Answer. An exact route wins over the served folders, and a path that matches neither
 * gets 404. Socket signals and timers drive all of it, so the owning thread must keep its event
 * loop running, which PumpUntil and PumpFor do for a waiting test.
 */
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

#include <sys/socket.h>

namespace {

constexpr qint64 kMaxRequestHead = 64 * 1024;
// Serves both as the refill threshold and as the size of one write, so an endless answer keeps
// less than 512 KiB queued.
constexpr qint64 kEndlessChunk = 256 * 1024;
const char* const kRequestProperty = "pendingRequest";

QByteArray ReasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// A negative length leaves Content-Length out, so the client can tell the end of the body only by
// the close. `extra` must consist of whole header lines, each with its own CRLF.
QByteArray Head(int status, qint64 contentLength, const QByteArray& extra = {}) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonFor(status) +
                      "\r\nConnection: close\r\nContent-Type: text/html\r\n" + extra;
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    return head + "\r\n";
}

void WriteAndClose(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    // disconnectFromHost sends what is still queued before it closes, so the bytes just written
    // are not lost.
    socket->disconnectFromHost();
}

void FeedEndless(QTcpSocket* socket) {
    // The limit on queued bytes ends the loop when the client reads slowly; without it the buffer
    // would grow without bound. With 100 KiB queued, one more chunk makes 356 KiB and the loop
    // stops.
    while (socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() < kEndlessChunk)
        socket->write(QByteArray(kEndlessChunk, 'x'));
}

// Closes with a zero linger time, so that the kernel sends an RST in place of a FIN.
void ResetConnection(QTcpSocket* socket) {
    const linger immediate{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                 sizeof immediate);
    // The linger option has to be set before this, while the descriptor is still open. abort
    // closes at once and drops what Qt has queued, where disconnectFromHost would wait for it.
    socket->abort();
}

} // namespace

// One stored answer; `kind` decides which of the other fields Answer reads. `body` holds the full
// body, the first piece or, for Raw, the whole answer with its head.
struct TestHttpServer::Route {
    enum Kind {
        Plain,
        Stall,
        Cut,
        Redirect,
        Pieces,
        Endless,
        StallAfter,
        Raw,
        Unsized,
        Reset
    } kind = Plain;
    int status = 200;
    QByteArray body;
    int sentBytes = 0;
    QString location;
    QList<QByteArray> pieces;
    // For Pieces the gap between two pieces, for Reset the wait before the connection is reset.
    int delayMs = 0;
};

// Port 0 lets the system choose a free port, which Port() then reports. A port that cannot be
// bound throws here, so a constructed server is listening.
TestHttpServer::TestHttpServer(quint16 port) : fServer(std::make_unique<QTcpServer>()) {
    if (!fServer->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("test server: cannot listen: " +
                                 fServer->errorString().toStdString());
    QObject::connect(fServer.get(), &QTcpServer::newConnection, fServer.get(),
                     [this] { Accept(); });
}

// Defined here because the header only declares QTcpServer, and the unique_ptr needs the complete
// type to delete it. Accepted sockets are children of the server and go with it.
TestHttpServer::~TestHttpServer() = default;

quint16 TestHttpServer::Port() const {
    return fServer->serverPort();
}

QString TestHttpServer::HostAndPort() const {
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

QString TestHttpServer::Url(const QString& path) const {
    return QStringLiteral("http://") + HostAndPort() + path;
}

void TestHttpServer::Serve(const QString& path, const QByteArray& body, int status) {
    auto route = std::make_shared<Route>();
    route->status = status;
    route->body = body;
    // A later call for the same path replaces the earlier route, whatever its kind, so a test can
    // change an answer between requests.
    fRoutes[path] = route;
}

void TestHttpServer::ServeFolder(const QString& prefix, const QString& folder) {
    fFolders[prefix] = folder;
}

void TestHttpServer::ServeStall(const QString& path) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Stall;
    fRoutes[path] = route;
}

void TestHttpServer::ServeCut(const QString& path, const QByteArray& body, int sentBytes) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Cut;
    route->body = body;
    route->sentBytes = sentBytes;
    fRoutes[path] = route;
}

void TestHttpServer::ServeRedirect(const QString& path, const QString& location) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Redirect;
    route->status = 302;
    route->location = location;
    fRoutes[path] = route;
}

void TestHttpServer::ServePieces(const QString& path, const QList<QByteArray>& pieces,
                                 int delayMs) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Pieces;
    route->pieces = pieces;
    route->delayMs = delayMs;
    fRoutes[path] = route;
}

void TestHttpServer::ServeEndless(const QString& path) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Endless;
    fRoutes[path] = route;
}

void TestHttpServer::ServeStallAfter(const QString& path, const QByteArray& firstPiece) {
    auto route = std::make_shared<Route>();
    route->kind = Route::StallAfter;
    route->body = firstPiece;
    fRoutes[path] = route;
}

void TestHttpServer::ServeRaw(const QString& path, const QByteArray& answer) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Raw;
    route->body = answer;
    fRoutes[path] = route;
}

void TestHttpServer::ServeUnsized(const QString& path, const QByteArray& body) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Unsized;
    route->body = body;
    fRoutes[path] = route;
}

void TestHttpServer::ServeReset(const QString& path, const QByteArray& firstPiece, int delayMs) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Reset;
    route->body = firstPiece;
    route->delayMs = delayMs;
    fRoutes[path] = route;
}

void TestHttpServer::Accept() {
    // Several connections may be waiting when the signal arrives, so the queue is emptied in one
    // go.
    while (QTcpSocket* socket = fServer->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::Read(QTcpSocket* socket) {
    // A request head can arrive in several reads, so the part received so far is kept as a
    // property of the socket. "GET /a HT" is stored, and the next read is appended to it before
    // the blank line is searched for again.
    QByteArray pending = socket->property(kRequestProperty).toByteArray() + socket->readAll();
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) {
        if (pending.size() > kMaxRequestHead)
            socket->abort();
        else
            socket->setProperty(kRequestProperty, pending);
        return;
    }
    // One request per connection: whatever follows the head is not looked at.
    QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
    const QByteArray requestLine = pending.left(pending.indexOf("\r\n"));
    fRequestLines << QString::fromLatin1(requestLine);
    // The observer runs before the route is looked up, so a route it sets still applies to this
    // request.
    if (fObserver)
        fObserver(fRequestLines.last());
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3) {
        WriteAndClose(socket, Head(400, 0));
        return;
    }
    // A proxy is sent the absolute URI; the route is its path either way.
    const QUrl target = QUrl::fromEncoded(parts[1]);
    Answer(socket, target.path(QUrl::FullyDecoded));
}

const TestHttpServer::Route* TestHttpServer::Find(const QString& path) const {
    const auto route = fRoutes.constFind(path);
    return route == fRoutes.constEnd() ? nullptr : route->get();
}

void TestHttpServer::Answer(QTcpSocket* socket, const QString& path) {
    const Route* route = Find(path);
    if (!route) {
        // The map is sorted by key, so with "/a/" and "/a/b/" the shorter prefix is tried first; a
        // file that cannot be opened there leaves the search to go on with the next match.
        for (auto folder = fFolders.constBegin(); folder != fFolders.constEnd(); ++folder) {
            if (!path.startsWith(folder.key()))
                continue;
            const QString relative = path.mid(folder.key().size());
            // Only a whole ".." component is refused, so "x..y" is still looked up. The break ends
            // the search over the folders and leads to the 404 below.
            if (relative.isEmpty() || relative.split(u'/').contains(u".."))
                break;
            QFile file(QDir(folder.value()).filePath(relative));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray body = file.readAll();
                WriteAndClose(socket, Head(200, body.size()) + body);
                return;
            }
        }
        const QByteArray body = "<html><body>Not Found</body></html>";
        WriteAndClose(socket, Head(404, body.size()) + body);
        return;
    }
    switch (route->kind) {
    case Route::Plain:
        WriteAndClose(socket, Head(route->status, route->body.size()) + route->body);
        break;
    case Route::Stall:
        // Nothing is written and the socket stays open, so the client waits until it gives up
        // itself.
        break;
    case Route::Cut:
        // With a body of 10 bytes and sentBytes 4, the head announces 10 and the connection closes
        // after 4.
        WriteAndClose(socket, Head(200, route->body.size()) + route->body.left(route->sentBytes));
        break;
    case Route::Redirect:
        WriteAndClose(socket,
                      Head(route->status, 0, "Location: " + route->location.toUtf8() + "\r\n"));
        break;
    case Route::Pieces: {
        qint64 total = 0;
        for (const QByteArray& piece : route->pieces)
            total += piece.size();
        socket->write(Head(200, total));
        // The timers work on copies, so replacing the route while pieces are still due does not
        // affect this answer.
        const QList<QByteArray> pieces = route->pieces;
        for (int i = 0; i < pieces.size(); ++i) {
            const bool last = i + 1 == pieces.size();
            // All timers start now, hence the growing delay: with delayMs 50 the pieces go out
            // after 50, 100 and 150 ms. The socket as context cancels those left when it is
            // destroyed.
            QTimer::singleShot(route->delayMs * (i + 1), socket, [socket, piece = pieces[i], last] {
                socket->write(piece);
                socket->flush();
                if (last)
                    socket->disconnectFromHost();
            });
        }
        // Without pieces no timer would close the connection.
        if (pieces.isEmpty())
            socket->disconnectFromHost();
        break;
    }
    case Route::Endless:
        socket->write(Head(200, -1));
        // Each time the socket has passed bytes on, the buffer is topped up again; the direct call
        // below writes the first chunks that set this going.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [socket] { FeedEndless(socket); });
        FeedEndless(socket);
        break;
    case Route::StallAfter:
        socket->write(Head(200, -1) + route->body);
        socket->flush();
        break;
    case Route::Raw:
        WriteAndClose(socket, route->body);
        break;
    case Route::Unsized:
        WriteAndClose(socket, Head(200, -1) + route->body);
        break;
    case Route::Reset:
        socket->write(Head(200, -1) + route->body);
        socket->flush();
        QTimer::singleShot(route->delayMs, socket, [socket] { ResetConnection(socket); });
        break;
    }
}

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    // The ticks wake the blocking pass, so the condition is looked at often without spinning.
    QTimer tick;
    tick.start(5);
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds answers true even
    // with a timeout of 0 and without handling any event.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // The extra second lets the inner deadline end the wait, not the timeout.
    PumpUntil([&] { return deadline.hasExpired(); }, milliseconds + 1000);
    // processEvents can leave deleteLater requests pending, so closed sockets are deleted
    // explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
