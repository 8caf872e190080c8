/*
 * Fetches an http URL with GET over a non-blocking socket, driven by Qt's event loop. GetASync
 * posts Start, which finds the addresses; ConnectNext opens a socket, Writable finishes the
 * connection and sends the request, and Readable passes the answer through Consume to the head
 * parser, then to RcvdStream and OnDocData. Complete, Fail and Abort drop the request's state
 * before ReportDone tells the outcome. A handler may abort the request or destroy the client, so
 * the code after a handler first checks what still exists, and Qt objects are deleted later while
 * an event is being delivered.
 */
#include "platform/net/HttpCli.h"

#include "platform/crash/CrashHandler.h"
#include "platform/net/HttpHead.h"
#include "platform/rtl/SysUtils.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxRedirects = 5;
constexpr int kDefaultHttpPort = 80;
// One read from the socket; a readiness event reads at most kReadsPerEvent of them, so that a
// fast server cannot keep the window from its other events.
constexpr int kReadChunk = 256 * 1024;
// 16 reads of 256 KiB bound one event to 4 MiB; the notifier fires again for what is left.
constexpr int kReadsPerEvent = 16;
// Applies only while the blank line that ends the head has not been found, because one read can
// bring a short head with much body behind it.
constexpr int kMaxHead = 64 * 1024;

const QString kAbortedReason = QStringLiteral("Connection aborted on request");

// Throws for an empty text, for 0 and for anything above 65535, so the cast cannot cut the number.
uint16_t ProxyPortNumber(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid proxy port").arg(text));
    return uint16_t(port);
}

// The connection speaks no TLS, so https is refused here, for the first URL as well as for a
// redirect's target.
bool IsHttpUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && url.scheme().toLower() == u"http";
}

QUrl RequestUrl(const QString& text) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!IsHttpUrl(url))
        throw Exception(QStringLiteral("'%1' is not a valid URL").arg(text));
    return url;
}

// 304 is not among these: it names no new place and is handled by HasNoBody.
bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Answers that carry no body whatever their headers say.
bool HasNoBody(int status) {
    return status == 204 || status == 304;
}

uint16_t ConnectErrorCode(int error) {
    return error == ECONNREFUSED ? httperrConnectionRefused : httperrNetwork;
}

// Socket address of an IPv4 or IPv6 address; its length, 0 for another kind.
socklen_t ToSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        // toIPv4Address gives the number in host byte order, so it must be swapped; the IPv6 bytes
        // below are in network order already and are copied as they are.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

// One exchange: its connection, the answer's head as far as it has arrived, the body's count.
struct THttpCli::TRequest {
    QUrl url;
    QString host; // where the connection goes: the URL's host or the proxy
    quint16 port = kDefaultHttpPort;
    bool viaProxy = false;
    int redirects = 0;
    QList<QHostAddress> addresses;
    // Index of the next address to try. It is advanced before the attempt, so a connection that
    // fails later resumes with the following address.
    int nextAddress = 0;
    // The running host lookup, or -1; Dispose aborts it.
    int lookupId = -1;

    int fd = -1;
    // Parent of the notifiers; it receives the lookup's answer and the start.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    // The part of the request not yet sent. While the write notifier is enabled, empty means that
    // the connection attempt is still open; Writable tells its two phases apart by this.
    QByteArray pendingOut;

    QByteArray head;
    bool headDone = false;
    int status = 0;
    QString reason;
    // -1 when the answer names no length; the body then lasts until the server closes the
    // connection.
    int64_t contentLength = -1;
    int64_t received = 0;

    // Closes the connection; the Qt objects go now or, when one of their signals may be on the
    // stack, at the next pass of the event loop.
    void CloseConnection(bool later) {
        // The notifiers are switched off before the descriptor is closed, since the system may
        // give the same number to the next socket while a notifier waits for its deletion.
        for (QSocketNotifier* notifier : {readable, writable})
            if (notifier) {
                notifier->setEnabled(false);
                QObject::disconnect(notifier, nullptr, nullptr, nullptr);
                if (later)
                    notifier->deleteLater();
                else
                    delete notifier;
            }
        readable = writable = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // The request cannot be used afterwards, as its context is gone; the callers destroy it next.
    // Deleting the context also cancels a start that has not run yet.
    void Dispose(bool later) {
        if (lookupId >= 0)
            QHostInfo::abortHostLookup(lookupId);
        CloseConnection(later);
        if (later)
            context.release()->deleteLater();
        else
            context.reset();
    }
    // Leaves the redirect count alone, so the limit holds for the whole chain.
    void ResetAnswer() {
        head.clear();
        headDone = false;
        status = 0;
        reason.clear();
        contentLength = -1;
        received = 0;
    }
};

// Marks the delivery of one of this client's events; tells afterwards whether the client
// survived its handler. The last delivery to end frees a client released meanwhile.
struct THttpCli::TEventGuard {
    // Guards nest: a read event holds one while DeliverBody and ReportDone add their own, and only
    // the outermost brings the count back to 0.
    explicit TEventGuard(THttpCli* client) : fClient(client), fAlive(client->fAlive) {
        ++client->fDelivering;
    }
    // When a handler has destroyed the client, fClient dangles and not even its counter may be
    // touched.
    ~TEventGuard() {
        if (!Alive())
            return;
        if (--fClient->fDelivering == 0 && fClient->fReleasePending) {
            // Still inside the signal of one of its Qt objects: those go at the next pass.
            ++fClient->fDelivering;
            delete fClient;
        }
    }
    TEventGuard(const TEventGuard&) = delete;
    TEventGuard& operator=(const TEventGuard&) = delete;
    bool Alive() const { return !fAlive.expired(); }

private:
    THttpCli* fClient;
    std::weak_ptr<bool> fAlive;
};

THttpCli::THttpCli() = default;

// fAlive goes first, so that guards still on the stack and callbacks still queued find the client
// gone.
THttpCli::~THttpCli() {
    fAlive.reset();
    if (fRequest)
        fRequest->Dispose(fDelivering > 0);
}

// Ends the caller's use of the client, which must have been created with new. Clearing the
// handlers and the stream first means that nothing is reported or written from here on. Inside an
// event the deletion is left to the outermost guard, because the frames below still use the
// members.
void THttpCli::Release() {
    OnDocData = nullptr;
    OnDocEnd = nullptr;
    OnRequestDone = nullptr;
    OnSocksError = nullptr;
    RcvdStream = nullptr;
    if (fDelivering == 0) {
        delete this;
        return;
    }
    fReleasePending = true;
    DropRequest();
}

// Tells whether a callback still belongs to the running request. After an Abort and a new
// GetASync, a queued callback of the old request carries the old serial and is ignored. A redirect
// keeps the serial, as it is the same request.
bool THttpCli::Current(uint64_t serial) const {
    return fRequest && fSerial == serial && !fReleasePending;
}

void THttpCli::GetASync() {
    // fAwaitingReport stays set while OnDocEnd runs, although the request is already dropped, so a
    // new fetch can be started from OnRequestDone but not from OnDocEnd.
    if (fRequest || fAwaitingReport)
        throw Exception(QStringLiteral("A request is already running"));
    // The request is built in a local variable: when the URL or the proxy port is refused, the
    // exception leaves the client as it was.
    auto request = std::make_unique<TRequest>();
    request->url = RequestUrl(URL);
    if (!Proxy.isEmpty()) {
        request->port = ProxyPortNumber(ProxyPort);
        request->host = Proxy;
        request->viaProxy = true;
    }

    fStatusCode = 0;
    fReasonPhrase.clear();
    fRequest = std::move(request);
    fAwaitingReport = true;
    const uint64_t serial = ++fSerial;
    // Everything that follows is an event, also a failure that is known at once.
    QTimer::singleShot(0, fRequest->context.get(),
                       [this, alive = std::weak_ptr<bool>(fAlive), serial] {
                           if (!alive.expired())
                               Start(serial);
                       });
}

// Begins a connection, for the first URL and again for each redirect. With a proxy, host and port
// stay those of the proxy; otherwise they are taken from the current URL.
void THttpCli::Start(uint64_t serial) {
    if (!Current(serial))
        return;
    TEventGuard guard(this);
    TRequest& request = *fRequest;
    request.ResetAnswer();
    request.addresses.clear();
    request.nextAddress = 0;
    if (!request.viaProxy) {
        request.host = request.url.host();
        request.port = quint16(request.url.port(kDefaultHttpPort));
    }
    QHostAddress literal;
    // A numeric address needs no lookup.
    if (literal.setAddress(request.host)) {
        request.addresses = {literal};
        ConnectNext();
        return;
    }
    request.lookupId = QHostInfo::lookupHost(
        request.host, request.context.get(),
        [this, alive = std::weak_ptr<bool>(fAlive), serial](const QHostInfo& info) {
            if (!alive.expired())
                HostLookedUp(serial, info);
        });
}

void THttpCli::HostLookedUp(uint64_t serial, const QHostInfo& info) {
    if (!Current(serial))
        return;
    TEventGuard guard(this);
    // The lookup has ended, so Dispose must not abort it any more.
    fRequest->lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        Fail(httperrHostNotFound, QStringLiteral("Host %1 not found").arg(fRequest->host));
        return;
    }
    fRequest->addresses = info.addresses();
    ConnectNext();
}

// Tries the addresses in turn; the last one's failure is the request's.
void THttpCli::ConnectNext() {
    TRequest& request = *fRequest;
    // The error reported when no address in the list is of a usable kind.
    int error = ENETUNREACH;
    while (request.nextAddress < request.addresses.size()) {
        const QHostAddress address = request.addresses[request.nextAddress++];
        sockaddr_storage target;
        const socklen_t length = ToSockaddr(address, request.port, target);
        if (length == 0)
            continue;
        const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // A non-blocking connect normally answers EINPROGRESS. An immediate success takes the same
        // way, since a connected socket is writable at once and Writable then finds no error.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0 ||
            errno == EINPROGRESS) {
            request.fd = fd;
            const uint64_t serial = fSerial;
            request.writable =
                new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, request.context.get());
            QObject::connect(request.writable, &QSocketNotifier::activated, request.context.get(),
                             [this, alive = std::weak_ptr<bool>(fAlive), serial] {
                                 if (!alive.expired())
                                     Writable(serial);
                             });
            return;
        }
        error = errno;
        ::close(fd);
    }
    Fail(ConnectErrorCode(error), SysErrorMessage(error));
}

// Serves two phases. With nothing pending, the socket has just connected or failed, and SO_ERROR
// tells which. With bytes pending, it sends as much as the socket takes and waits for the next
// event for the rest.
void THttpCli::Writable(uint64_t serial) {
    if (!Current(serial))
        return;
    TEventGuard guard(this);
    TRequest& request = *fRequest;
    if (request.pendingOut.isEmpty()) {
        // The connection attempt has ended.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(request.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            // Deleted later, because this code runs inside the signal of the very notifier that is
            // being closed.
            request.CloseConnection(true);
            if (request.nextAddress < request.addresses.size()) {
                ConnectNext();
                return;
            }
            Fail(ConnectErrorCode(error), SysErrorMessage(error));
            return;
        }
        SendRequest();
        return;
    }
    // Without MSG_NOSIGNAL, writing to a connection closed by the server would raise SIGPIPE,
    // which by default ends the program.
    const ssize_t sent = ::send(request.fd, request.pendingOut.constData(),
                                size_t(request.pendingOut.size()), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (sent < 0) {
        const int error = errno;
        Fail(error == ECONNRESET ? httperrConnectionReset : httperrNetwork, SysErrorMessage(error));
        return;
    }
    request.pendingOut.remove(0, sent);
    if (request.pendingOut.isEmpty()) {
        // The write notifier must stop here: pendingOut is empty again, and another call would
        // take the connected socket for a new one and send the request twice.
        request.writable->setEnabled(false);
        request.readable->setEnabled(true);
    }
}

void THttpCli::SendRequest() {
    TRequest& request = *fRequest;
    const QUrl& url = request.url;
    QByteArray target;
    if (request.viaProxy) {
        target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    } else {
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // url.host gives an IPv6 address without brackets, but a port may follow it: "::1" with port
    // 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != kDefaultHttpPort)
        host += ':' + QByteArray::number(url.port());
    // One request per connection, and the body exactly as the server has it.
    request.pendingOut = "GET " + target + " HTTP/1.0\r\nHost: " + host +
                         "\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                         "Connection: close\r\n\r\n";

    const uint64_t serial = fSerial;
    request.readable =
        new QSocketNotifier(qintptr(request.fd), QSocketNotifier::Read, request.context.get());
    // Reading starts only when Writable has sent the whole request.
    request.readable->setEnabled(false);
    QObject::connect(request.readable, &QSocketNotifier::activated, request.context.get(),
                     [this, alive = std::weak_ptr<bool>(fAlive), serial] {
                         if (!alive.expired())
                             Readable(serial);
                     });
    // The notifier stays armed until the request has been written in full.
    Writable(serial);
}

void THttpCli::Readable(uint64_t serial) {
    if (!Current(serial))
        return;
    TEventGuard guard(this);
    if (fReadBuffer.size() != kReadChunk)
        fReadBuffer.resize(kReadChunk);
    for (int i = 0; i < kReadsPerEvent; ++i) {
        const ssize_t n = ::recv(fRequest->fd, fReadBuffer.data(), kReadChunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n < 0 && errno != ECONNRESET) {
            Fail(httperrNetwork, SysErrorMessage(errno));
            return;
        }
        if (n <= 0) {
            // 0 is an orderly close by the server, a negative count here a reset.
            ConnectionEnded(n < 0);
            return;
        }
        // The order matters: false from Consume can mean that a handler destroyed the client, and
        // then no member may be read.
        if (!Consume(fReadBuffer.constData(), n) || !guard.Alive() || !Current(serial))
            return;
    }
}

// Collects the head until its blank line, then passes on what follows it. Returns false when
// reading must stop: the request has ended, been replaced or moved to another connection.
bool THttpCli::Consume(const char* data, int64_t count) {
    TRequest& request = *fRequest;
    if (request.headDone)
        return DeliverBody(data, count);
    const qsizetype before = request.head.size();
    request.head.append(data, qsizetype(count));
    // The blank line can be split between two reads, so the search goes back 3 bytes: with 100
    // bytes held before, it starts at 97.
    const qsizetype end = request.head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
    if (end < 0 && request.head.size() > kMaxHead) {
        Fail(httperrProtocol, QStringLiteral("The answer's head is too long"));
        return false;
    }
    if (end < 0)
        return true;
    // A copy, since HeadComplete may clear the head or drop the request that holds it.
    const QByteArray rest = request.head.mid(end + 4);
    request.head.truncate(end);
    const uint64_t serial = fSerial;
    if (!HeadComplete() || !Current(serial))
        return false;
    // The rest is either the first piece of the body or, after an interim answer, the beginning of
    // the next head.
    return rest.isEmpty() || Consume(rest.constData(), rest.size());
}

// Reads the status line and the headers; false when the request ended or moved on.
bool THttpCli::HeadComplete() {
    TRequest& request = *fRequest;
    THttpAnswerHead answer;
    QString error;
    if (!ParseAnswerHead(request.head, answer, error)) {
        Fail(httperrProtocol, error);
        return false;
    }
    if (answer.status < 200) {
        // An interim answer: the real one follows.
        request.head.clear();
        return true;
    }
    request.contentLength = answer.contentLength;
    request.headDone = true;
    request.status = answer.status;
    request.reason = answer.reason;
    // A redirect status without a location is treated as an ordinary answer, and its body is
    // delivered.
    if (IsRedirect(answer.status) && !answer.location.isEmpty()) {
        Redirect(answer.location);
        return false;
    }
    // Without a body DeliverBody would never run, so the request must be completed here.
    if (HasNoBody(answer.status) || request.contentLength == 0) {
        Complete();
        return false;
    }
    return true;
}

bool THttpCli::DeliverBody(const char* data, int64_t count) {
    TRequest& request = *fRequest;
    // Bytes beyond the announced length are dropped: with 100 announced and 90 received, a piece
    // of 20 delivers 10 and completes the body.
    if (request.contentLength >= 0)
        count = std::min(count, request.contentLength - request.received);
    request.received += count;
    // Worked out before the handler runs, because the handler may drop the request and leave the
    // reference dangling.
    const bool whole = request.contentLength >= 0 && request.received == request.contentLength;
    const uint64_t serial = fSerial;
    TEventGuard guard(this);
    if (RcvdStream && !WriteReceived(data, count))
        return false;
    if (OnDocData) {
        // A copy is called, so that a handler which clears OnDocData or destroys the client does
        // not destroy the function it is running in.
        const TDocDataEvent handler = OnDocData;
        CallEventHandler([&] { handler(this, data, int(count)); });
    }
    if (!guard.Alive() || !Current(serial))
        return false;
    if (whole) {
        Complete();
        return false;
    }
    return true;
}

// Turns whatever the stream throws into a failed request, so that no exception runs on into the Qt
// frames above.
bool THttpCli::WriteReceived(const char* data, int64_t count) {
    QString reason;
    try {
        RcvdStream->WriteBuffer(data, count);
        return true;
    } catch (const Exception& error) {
        reason = error.Message();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    } catch (...) {
        reason = QStringLiteral("The received data could not be stored");
    }
    // The body can no longer be kept (a full disk, say): the request ends here, as one failure
    // reported through OnRequestDone. Reading on would only meet the same error again.
    Fail(httperrWriteFailed, reason);
    return false;
}

void THttpCli::ConnectionEnded(bool reset) {
    const TRequest& request = *fRequest;
    // Cut means that the head is unfinished or the body shorter than announced, such as 60 of 100
    // bytes.
    const bool cut = !request.headDone ||
                     (request.contentLength >= 0 && request.received < request.contentLength);
    // Without a length only an orderly close ends the body: a reset cuts it.
    if (!cut && !reset) {
        Complete();
        return;
    }
    if (reset)
        Fail(httperrConnectionReset, QStringLiteral("Connection reset by peer"));
    else
        Fail(httperrConnectionClosed, QStringLiteral("The remote host closed the connection"));
}

void THttpCli::Redirect(const QString& location) {
    TRequest& request = *fRequest;
    const QUrl next = request.url.resolved(QUrl(location, QUrl::TolerantMode));
    // Five redirects are followed; the sixth fails the request.
    if (++request.redirects > kMaxRedirects) {
        Fail(httperrTooManyRedirects, QStringLiteral("Too many redirections"));
        return;
    }
    if (!IsHttpUrl(next)) {
        Fail(httperrProtocol, QStringLiteral("Redirected to '%1'").arg(location));
        return;
    }
    // The old socket and notifiers must go before Start, since ConnectNext overwrites their
    // fields.
    request.CloseConnection(true);
    request.url = next;
    Start(fSerial);
}

// Ends a request whose answer arrived in full, whatever its status: a 404 also reports
// httperrNoError, and the caller has to look at the status code.
void THttpCli::Complete() {
    fStatusCode = fRequest->status;
    fReasonPhrase = fRequest->reason;
    DropRequest();
    if (OnDocEnd) {
        const TNotifyEvent handler = OnDocEnd;
        const std::weak_ptr<bool> alive = fAlive;
        CallEventHandler([&] { handler(this); });
        if (alive.expired())
            return;
    }
    // Aborted from inside OnDocEnd: that report was the request's one.
    if (fAwaitingReport)
        ReportDone(httpGET, httperrNoError);
}

// A handler may destroy the client during the report, so callers return at once without touching
// members.
void THttpCli::Fail(uint16_t errCode, const QString& reason) {
    fStatusCode = 0;
    fReasonPhrase = reason;
    DropRequest();
    ReportDone(httpGET, errCode);
}

void THttpCli::DropRequest() {
    if (fRequest)
        fRequest->Dispose(fDelivering > 0);
    fRequest.reset();
}

// Ends the running request with httperrAborted. On a client that has never reported anything it
// still sends one httpABORT report, without an error; after any report, and with no request
// running, it does nothing.
void THttpCli::Abort() {
    if (!fAwaitingReport && fEverReported)
        return;
    const bool running = fAwaitingReport;
    DropRequest();
    if (running) {
        fStatusCode = 0;
        fReasonPhrase = kAbortedReason;
    }
    ReportDone(httpABORT, running ? httperrAborted : httperrNoError);
}

void THttpCli::ReportDone(THttpRequest request, uint16_t errCode) {
    // Cleared before the handler runs, so that the handler can start the next request.
    fAwaitingReport = false;
    fEverReported = true;
    if (!OnRequestDone)
        return;
    // Abort can come from outside any event; the guard then keeps the client alive if the handler
    // releases it, and deletes it when this method ends.
    TEventGuard guard(this);
    const TRequestDoneEvent handler = OnRequestDone;
    CallEventHandler([&] { handler(this, request, errCode); });
}
