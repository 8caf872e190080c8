#pragma once
// The asynchronous HTTP client. One GET at a time per client; its events arrive on the thread
// that created it while that thread's event loop runs (the window thread's message loop).

#include "platform/rtl/Classes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QHostInfo;

enum THttpRequest { httpABORT, httpGET, httpHEAD, httpPOST, httpPUT, httpCLOSE };

using TDocDataEvent = std::function<void(TObject* Sender, const char* Buffer, int Len)>;
using TRequestDoneEvent =
    std::function<void(TObject* Sender, THttpRequest RqType, uint16_t ErrCode)>;
using TSocksErrorEvent = std::function<void(TObject* Sender, int Error, const QString& Msg)>;

// Error codes of OnRequestDone. 0 means the exchange completed, whatever the HTTP status.
inline constexpr uint16_t httperrNoError = 0;
inline constexpr uint16_t httperrAborted = 3;
// Failures of the connection, the name lookup or the transfer; ReasonPhrase says more.
inline constexpr uint16_t httperrNetworkBase = 1000;
inline constexpr uint16_t httperrConnectionRefused = httperrNetworkBase + 1;
// The server closed the connection before the answer was complete.
inline constexpr uint16_t httperrConnectionClosed = httperrNetworkBase + 2;
inline constexpr uint16_t httperrHostNotFound = httperrNetworkBase + 3;
// The connection was reset before the answer was complete, also on an answer without a length.
inline constexpr uint16_t httperrConnectionReset = httperrNetworkBase + 4;
// The answer is no HTTP/1.x answer this client can read.
inline constexpr uint16_t httperrProtocol = httperrNetworkBase + 5;
// Any other failure of the socket; ReasonPhrase holds the system's message.
inline constexpr uint16_t httperrNetwork = httperrNetworkBase + 6;
inline constexpr uint16_t httperrTooManyRedirects = httperrNetworkBase + 10;
// RcvdStream raised when the body was written into it; the request ended there.
inline constexpr uint16_t httperrWriteFailed = 2001;

// Sends a single HTTP/1.0 GET with the client's default headers, one request per connection,
// and follows at most 5 redirections by itself. Every event goes through the handler boundary.
// Each request is reported exactly once through OnRequestDone.
class THttpCli : public TObject {
public:
    THttpCli();
    // Drops a running request; no event of this client reaches anyone afterwards, also when the
    // client is freed from inside one of its own event handlers.
    ~THttpCli() override;
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    QString URL;
    // An empty Proxy means a direct connection; ProxyPort is then not used.
    QString Proxy;
    QString ProxyPort = QStringLiteral("80");
    // Receives the body as it arrives; the client never frees it.
    TStream* RcvdStream = nullptr;
    int Tag = 0;

    TDocDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TRequestDoneEvent OnRequestDone;
    TSocksErrorEvent OnSocksError;

    // Starts a GET of URL and returns at once. Raises Exception when the request cannot be
    // started: a request already running, a URL that is not http, a ProxyPort that is no
    // port number.
    void GetASync();
    // A request not yet reported ends at once with ErrCode 3 and the reason "Connection aborted
    // on request"; a client that has never run reports the end of a request at once with
    // ErrCode 0. Both reports come as httpABORT, from inside this call. A request that has
    // already been reported is not reported again.
    void Abort();
    // Ends a running request without reporting it and frees the client: at once or, while one
    // of its own event handlers runs, as soon as that handler returns. From this call on no
    // event of the client reaches anyone.
    void Release();

    // The HTTP status and reason of the last answer; for a failed or aborted request the
    // status is 0 and the reason says what went wrong.
    int StatusCode() const { return fStatusCode; }
    const QString& ReasonPhrase() const { return fReasonPhrase; }

private:
    struct TEventGuard;
    struct TRequest;

    // Entry points from the event loop; `serial` names the request they were armed for.
    void Start(uint64_t serial);
    void HostLookedUp(uint64_t serial, const QHostInfo& info);
    void Writable(uint64_t serial);
    void Readable(uint64_t serial);

    void ConnectNext();
    void SendRequest();
    // Takes bytes from the connection; false once the request this call served is over.
    bool Consume(const char* data, int64_t count);
    bool HeadComplete();
    bool DeliverBody(const char* data, int64_t count);
    // Writes a piece into RcvdStream; when that raises, the request ends at once with
    // httperrWriteFailed and the error's message as ReasonPhrase.
    bool WriteReceived(const char* data, int64_t count);
    void ConnectionEnded(bool reset);
    void Redirect(const QString& location);
    void Complete();
    void Fail(uint16_t errCode, const QString& reason);
    void DropRequest();
    void ReportDone(THttpRequest request, uint16_t errCode);
    bool Current(uint64_t serial) const;

    std::unique_ptr<TRequest> fRequest;
    uint64_t fSerial = 0;
    // Between GetASync and the report of that request.
    bool fAwaitingReport = false;
    bool fEverReported = false;
    // Lives exactly as long as the client, so that code running after an event handler can
    // tell whether the handler freed it.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    // How many of this client's events are being delivered right now.
    int fDelivering = 0;
    // Release was called while a handler ran: the last event to end frees the client.
    bool fReleasePending = false;
    int fStatusCode = 0;
    QString fReasonPhrase;
    QByteArray fReadBuffer;
};
