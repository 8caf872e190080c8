#pragma once
// The proxy named in the current user's Internet settings.

#include <QString>

// Reads "ProxyServer" from the Internet settings and splits it into host and port at the colon
// before its trailing digits; both are empty when no server is named or the text has no port.
// Whether the proxy is switched on is not consulted. A "ProxyServer" value that is not text
// raises the registry reader's error.
void GetProxyFromRegistry(QString& host, QString& port);
