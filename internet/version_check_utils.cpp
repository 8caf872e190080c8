/*
 * Tests for an Internet connection and downloads one web page into the global PageText through an
 * asynchronous client. GetVersionsPage ties the client's events to the THttp methods, starts the
 * request and calls pump repeatedly until done is set or the time limit passes. The handlers
 * report through shared state: MainDocEnd fills PageText and MainRequestDone judges success by it,
 * so a page counts only if its end is handled before the request's end.
 */
#include "internet/version_check_utils.h"

#include "internet/URL_functions_extra.h"
#include "platform/vcl/Dialogs.h"

#include <QTimer>

#include <algorithm>
#include <memory>

QString PageText;

namespace {

const QString sCouldntConnect = QStringLiteral("Couldn't connect to internet");
const QString sProxyAndPortNeeded = QStringLiteral("Both proxy server and port are needed");

const QString kDefaultServerHost = QStringLiteral("www.pelloran.com");
const QString kVersionsPagePath = QStringLiteral("/downloads/version5/pelloran_versions.htm");

constexpr int64_t kWaitLimitSeconds = 40;

// Wakes a pump that blocks until the next event once the limit is due, measured on the same
// clock as the limit itself.
void ArmWakeUp(QTimer& wakeUp, const QDateTime& start) {
    // The wait ends once more than 40 whole seconds have passed, which is first true at 41
    // seconds; after 10 seconds this gives 31000 ms. The clamp keeps the interval valid when the
    // limit is overdue or the clock was set back.
    const int64_t due = (kWaitLimitSeconds + 1) * 1000 - start.msecsTo(Now());
    wakeUp.start(int(std::clamp<int64_t>(due, 1, (kWaitLimitSeconds + 1) * 1000)));
}

// The receiving stream belongs to the fetch until MainDocEnd takes the page out of it; the
// client goes first, so that nothing writes into a freed stream.
struct TFetchResources {
    std::unique_ptr<THttp> client = std::make_unique<THttp>();
    ~TFetchResources() {
        // Read before the reset, because the field goes with the client; null once MainDocEnd has
        // taken the page.
        TStream* leftover = client->RcvdStream;
        client.reset();
        delete leftover;
    }
};

} // namespace

void THttp::MainDocEnd(TObject*) {
    if (!RcvdStream)
        return;
    if (auto* stream = dynamic_cast<TStringStream*>(RcvdStream))
        PageText = stream->DataString();
    delete RcvdStream;
    // Without this the destructor of TFetchResources would delete the stream a second time.
    RcvdStream = nullptr;
}

void THttp::MainDocData(TObject*, const char*, int) {
    // A server must not be able to fill the machine's memory with an endless page.
    if (RcvdStream && RcvdStream->Size() > kMaxVersionsPageBytes)
        Abort();
}

void THttp::MainRequestDone(TObject*, THttpRequest RqType, uint16_t Error) {
    done = true;
    if (Error == 0 && RqType != httpABORT && !PageText.isEmpty())
        connected_to_URL = true;
}

void THttp::MainSocksError(TObject*, int, const QString& Msg) {
    throw Exception(Msg);
}

bool CheckInternet() {
    bool ok = DetectConnection() != 0;
    if (!ok)
        ok = InternetAttemptConnectOk();
    if (!ok)
        MessageDlg(sCouldntConnect, mtError, {mbOK}, 0);
    return ok;
}

QString PelloranServerHost() {
    // A value of blanks only counts as unset.
    const QString host = Trim(qEnvironmentVariable("PELLORAN_SERVER_HOST"));
    return host.isEmpty() ? kDefaultServerHost : host;
}

QString VersionsPageURL() {
    return QStringLiteral("http://") + PelloranServerHost() + kVersionsPagePath;
}

bool GetVersionsPage(const QString& proxyHost, const QString& proxyPort,
                     const std::function<void()>& pump) {
    TFetchResources fetch;
    THttp& http = *fetch.client;
    bool result = false;
    http.Proxy = proxyHost;
    http.ProxyPort = proxyPort;
    if (!proxyHost.isEmpty() && proxyPort.isEmpty()) {
        MessageDlg(sProxyAndPortNeeded, mtError, {mbOK}, 0);
        // PageText is not yet cleared here, so a page fetched earlier stays.
        return false;
    }
    http.URL = VersionsPageURL();

    http.OnDocData = [&http](TObject* s, const char* b, int l) { http.MainDocData(s, b, l); };
    http.OnDocEnd = [&http](TObject* s) { http.MainDocEnd(s); };
    http.OnSocksError = [&http](TObject* s, int e, const QString& m) {
        http.MainSocksError(s, e, m);
    };
    http.RcvdStream = new TStringStream;
    http.OnRequestDone = [&http](TObject* s, THttpRequest r, uint16_t e) {
        http.MainRequestDone(s, r, e);
    };

    // An old page left here would make MainRequestDone take an empty answer for a success.
    PageText.clear();
    http.done = false;
    http.connected_to_URL = false;
    try {
        http.GetASync();
        const QDateTime start = Now();
        QTimer wakeUp;
        wakeUp.setSingleShot(true);
        wakeUp.setTimerType(Qt::PreciseTimer);
        for (;;) {
            ArmWakeUp(wakeUp, start);
            pump();
            // Tested before the time limit, so a request that ended during a late pump still
            // counts.
            if (http.done)
                break;
            if (SecondsBetween(Now(), start) > kWaitLimitSeconds)
                break;
        }
        result = http.connected_to_URL;
    } catch (...) {
        // The result is still false here, as it is set only after the loop.
        http.Abort();
    }
    return result;
}

void version_check_utils_Finalization() {
    PageText = QString();
}
