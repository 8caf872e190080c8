#include "internet/proxiesU.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "shared/WinGenOk.h"

#include <memory>

namespace {

const QString kInternetSettingsKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

QString ProxyServerText() {
    auto reg = std::make_unique<TRegistry>(KEY_READ);
    reg->SetRootKey(HKEY_CURRENT_USER);
    if (!reg->OpenKey(kInternetSettingsKey, false))
        return QString();
    return reg->ReadString(QStringLiteral("ProxyServer"));
}

} // namespace

void GetProxyFromRegistry(QString& host, QString& port) {
    host.clear();
    port.clear();
    host = ProxyServerText();
    if (host.isEmpty())
        return;
    host = Trim(host);
    // Only the plain-HTTP entry of a per-protocol list counts; the match is case-sensitive.
    const qsizetype http = host.indexOf(QLatin1String("http="));
    if (http >= 0)
        host = host.mid(http + 5);
    // The port is the run of digits at the end; the first character never belongs to it.
    qsizetype n = host.size();
    while (n > 1 && IsDigit(host[n - 1]))
        --n;
    if (n >= 1 && host[n - 1] == u':') {
        try {
            port = Trim(host.mid(n));
            host = Trim(host.left(n - 1));
        } catch (const std::exception&) {
            // A failed split leaves what was set so far.
        }
        return;
    }
    host.clear();
    port.clear();
}
