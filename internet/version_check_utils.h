#pragma once
// The connection check that Connect asks first, and the fetch of the versions page.

#include "platform/net/HttpCli.h"

#include <QString>

#include <functional>

// The text of the last fetched versions page.
extern QString PageText;

// The client of one versions-page fetch.
class THttp : public THttpCli {
public:
    bool done = false;             // the request has ended
    bool connected_to_URL = false; // it ended with a usable page

    void MainDocEnd(TObject* Sender);
    void MainDocData(TObject* Sender, const char* Buffer, int Len);
    void MainRequestDone(TObject* Sender, THttpRequest RqType, uint16_t Error);
    void MainSocksError(TObject* Sender, int Error, const QString& Msg);
};

// The page is held in memory; a longer body ends the fetch as failed.
inline constexpr int64_t kMaxVersionsPageBytes = int64_t(64) * 1024 * 1024;

// True when a connection is available; shows "Couldn't connect to internet" when not.
// ERasError passes out.
bool CheckInternet();

// The host (and ":port") of the maker's web server: PELLORAN_SERVER_HOST, or the built-in one.
QString PelloranServerHost();
// "http://" + the server host + "/downloads/version5/pelloran_versions.htm".
QString VersionsPageURL();

// Fetches the versions page through the proxy (none when proxyHost is empty) into PageText,
// calling pump until the request ends or more than 40 whole seconds have passed. pump handles
// the pending events and may wait for the next one: a wake-up is armed at the time limit.
// True when a non-empty page arrived.
bool GetVersionsPage(const QString& proxyHost, const QString& proxyPort,
                     const std::function<void()>& pump);

void version_check_utils_Finalization();
