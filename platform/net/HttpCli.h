#pragma once
// The asynchronous HTTP client. One GET at a time per client; its events arrive on the thread
// that created it while that thread's event loop runs (the window thread's message loop).

#include "platform/rtl/Classes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

enum THttpRequest { httpABORT, httpGET, httpHEAD, httpPOST, httpPUT, httpCLOSE };

using TDocDataEvent = std::function<void(TObject* Sender, const char* Buffer, int Len)>;
using TRequestDoneEvent =
    std::function<void(TObject* Sender, THttpRequest RqType, uint16_t ErrCode)>;
using TSocksErrorEvent = std::function<void(TObject* Sender, int Error, const QString& Msg)>;

// Error codes of OnRequestDone. 0 means the exchange completed, whatever the HTTP status.
inline constexpr uint16_t httperrNoError = 0;
inline constexpr uint16_t httperrAborted = 3;
// A failure of the connection, the name lookup or the transfer is httperrNetworkBase plus the
// network layer's error number, so that every kind of failure has a code of its own.
inline constexpr uint16_t httperrNetworkBase = 1000;
inline constexpr uint16_t httperrConnectionRefused = httperrNetworkBase + 1;
inline constexpr uint16_t httperrConnectionClosed = httperrNetworkBase + 2;
inline constexpr uint16_t httperrHostNotFound = httperrNetworkBase + 3;
inline constexpr uint16_t httperrTooManyRedirects = httperrNetworkBase + 10;
// RcvdStream raised when the body was written into it.
inline constexpr uint16_t httperrWriteFailed = 2001;

// Sends a single GET with the client's default headers, one request per connection, and follows
// at most 5 redirections by itself. Every event goes through the handler boundary.
class THttpCli : public TObject {
public:
    THttpCli();
    // Drops a running request; no event of this client reaches anyone afterwards, also when the
    // client is freed from inside one of its own event handlers.
    ~THttpCli() override;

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
    // started: a request already running, a URL that is not http(s), a ProxyPort that is no
    // port number.
    void GetASync();
    // A running request ends at once with ErrCode 3 and the reason "Connection aborted on
    // request"; an idle client reports the end of a request at once with ErrCode 0. Both
    // reports come as httpABORT, from inside this call.
    void Abort();

    // The HTTP status and reason of the last answer; for a failed or aborted request the
    // status is 0 and the reason says what went wrong.
    int StatusCode() const { return fStatusCode; }
    const QString& ReasonPhrase() const { return fReasonPhrase; }

private:
    struct TEventGuard;

    void ReplyData(QNetworkReply* reply);
    void ReplyFinished(QNetworkReply* reply);
    // Reads what has arrived into RcvdStream and reports it; false when the client was freed
    // or the request ended inside the handler.
    bool DeliverData(QNetworkReply* reply);
    // Writes a piece into RcvdStream; when that raises, the error goes to the application and
    // the request ends with httperrWriteFailed.
    bool WriteReceived(const QByteArray& piece);
    void DetachReply();
    void ReportDone(THttpRequest request, uint16_t errCode);

    QNetworkAccessManager* fManager = nullptr;
    QNetworkReply* fReply = nullptr;
    // Lives exactly as long as the client, so that code running after an event handler can
    // tell whether the handler freed it.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    // How many of this client's events are being delivered right now.
    int fDelivering = 0;
    int fStatusCode = 0;
    QString fReasonPhrase;
};
