#include "platform/net/HttpCli.h"

#include "platform/crash/CrashHandler.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

static_assert(httperrConnectionRefused ==
              httperrNetworkBase + QNetworkReply::ConnectionRefusedError);
static_assert(httperrConnectionClosed == httperrNetworkBase + QNetworkReply::RemoteHostClosedError);
static_assert(httperrHostNotFound == httperrNetworkBase + QNetworkReply::HostNotFoundError);
static_assert(httperrTooManyRedirects == httperrNetworkBase + QNetworkReply::TooManyRedirectsError);

namespace {

constexpr int kMaxRedirects = 5;
// Flow control: the network thread stops reading once this much waits for the window thread.
constexpr qint64 kReadBufferSize = 1024 * 1024;

const QString kAbortedReason = QStringLiteral("Connection aborted on request");

// An answer with a status line whose body arrived whole is a completed exchange; the network
// layer reports HTTP error statuses as errors of these kinds.
bool IsHttpStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

uint16_t ProxyPortNumber(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid proxy port").arg(text));
    return uint16_t(port);
}

QUrl RequestUrl(const QString& text) {
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw Exception(QStringLiteral("'%1' is not a valid URL").arg(text));
    return url;
}

// Deletes an object of the network layer now, or at the next pass of the event loop when one
// of its own signals may be on the stack.
void Dispose(QObject* object, bool later) {
    if (later)
        object->deleteLater();
    else
        delete object;
}

} // namespace

// Marks the delivery of one of this client's events; tells afterwards whether the client
// survived its handler.
struct THttpCli::TEventGuard {
    explicit TEventGuard(THttpCli* client) : fClient(client), fAlive(client->fAlive) {
        ++client->fDelivering;
    }
    ~TEventGuard() {
        if (Alive())
            --fClient->fDelivering;
    }
    TEventGuard(const TEventGuard&) = delete;
    TEventGuard& operator=(const TEventGuard&) = delete;
    bool Alive() const { return !fAlive.expired(); }

private:
    THttpCli* fClient;
    std::weak_ptr<bool> fAlive;
};

THttpCli::THttpCli() = default;

THttpCli::~THttpCli() {
    const bool later = fDelivering > 0;
    fAlive.reset();
    if (fReply) {
        QNetworkReply* reply = fReply;
        fReply = nullptr;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        Dispose(reply, later);
    }
    if (fManager)
        Dispose(fManager, later);
}

void THttpCli::GetASync() {
    if (fReply)
        throw Exception(QStringLiteral("A request is already running"));
    const QUrl url = RequestUrl(URL);
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (!Proxy.isEmpty())
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, Proxy, ProxyPortNumber(ProxyPort));

    if (!fManager)
        fManager = new QNetworkAccessManager;
    fManager->setProxy(proxy);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // One request per connection, and the body exactly as the server sent it.
    request.setRawHeader("Connection", "close");
    request.setRawHeader("Accept-Encoding", "identity");

    fStatusCode = 0;
    fReasonPhrase.clear();
    QNetworkReply* reply = fManager->get(request);
    reply->setReadBufferSize(kReadBufferSize);
    fReply = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, fManager,
                     [this, reply] { ReplyData(reply); });
    QObject::connect(reply, &QNetworkReply::finished, fManager,
                     [this, reply] { ReplyFinished(reply); });
}

void THttpCli::Abort() {
    if (!fReply) {
        ReportDone(httpABORT, httperrNoError);
        return;
    }
    DetachReply();
    fStatusCode = 0;
    fReasonPhrase = kAbortedReason;
    ReportDone(httpABORT, httperrAborted);
}

void THttpCli::ReplyData(QNetworkReply* reply) {
    if (reply == fReply)
        DeliverData(reply);
}

bool THttpCli::DeliverData(QNetworkReply* reply) {
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty())
        return true;
    TEventGuard guard(this);
    if (RcvdStream && !WriteReceived(piece))
        return false;
    if (OnDocData)
        CallEventHandler([&] { OnDocData(this, piece.constData(), int(piece.size())); });
    return guard.Alive() && fReply == reply;
}

bool THttpCli::WriteReceived(const QByteArray& piece) {
    try {
        RcvdStream->WriteBuffer(piece.constData(), piece.size());
        return true;
    } catch (...) {
        // The error is the application's to show (a full disk, say); the body can no longer
        // be kept, so the request ends as failed.
        const std::exception_ptr failure = std::current_exception();
        const std::weak_ptr<bool> alive = fAlive;
        DetachReply();
        fStatusCode = 0;
        fReasonPhrase = QStringLiteral("The received data could not be stored");
        CallEventHandler([&] { std::rethrow_exception(failure); });
        if (!alive.expired())
            ReportDone(httpGET, httperrWriteFailed);
        return false;
    }
}

void THttpCli::ReplyFinished(QNetworkReply* reply) {
    if (reply != fReply)
        return;
    // The reply is emitting: whatever the handlers free is deleted at the next pass.
    TEventGuard guard(this);
    if (!DeliverData(reply))
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool completed =
        error == QNetworkReply::NoError || (status.isValid() && IsHttpStatusError(error));
    fStatusCode = completed ? status.toInt() : 0;
    fReasonPhrase = completed
                        ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
                        : reply->errorString();
    DetachReply();

    if (completed && OnDocEnd) {
        CallEventHandler([&] { OnDocEnd(this); });
        if (!guard.Alive())
            return;
    }
    ReportDone(httpGET, completed ? httperrNoError : uint16_t(httperrNetworkBase + int(error)));
}

void THttpCli::DetachReply() {
    QNetworkReply* reply = fReply;
    fReply = nullptr;
    QObject::disconnect(reply, nullptr, fManager, nullptr);
    reply->abort();
    Dispose(reply, fDelivering > 0);
}

void THttpCli::ReportDone(THttpRequest request, uint16_t errCode) {
    if (OnRequestDone)
        CallEventHandler([&] { OnRequestDone(this, request, errCode); });
}
