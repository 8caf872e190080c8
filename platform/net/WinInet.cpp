#include "platform/net/WinInet.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr uint kRouteUp = 0x0001;     // RTF_UP
constexpr uint kRouteReject = 0x0200; // RTF_REJECT: the "unreachable" route, not a way out

QString& Ipv4Routes() {
    static QString file;
    return file;
}

QString& Ipv6Routes() {
    static QString file;
    return file;
}

QList<QStringList> RouteLines(const QString& fileName) {
    QFile file(fileName);
    QList<QStringList> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The kernel's tables announce a size of 0, so atEnd() holds before the first line: read
    // to the end instead.
    const QString text = QString::fromLatin1(file.readAll());
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        lines << line.split(blanks, Qt::SkipEmptyParts);
    return lines;
}

bool IsUsableDefault(const QString& flagsHex, const QString& iface) {
    bool ok = false;
    const uint flags = flagsHex.toUInt(&ok, 16);
    return ok && (flags & kRouteUp) && !(flags & kRouteReject) && iface != u"lo";
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is the header.
bool HasIpv4Default(const QString& fileName) {
    const QList<QStringList> lines = RouteLines(fileName);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList& f = lines[i];
        if (f.size() >= 8 && f[1] == u"00000000" && f[7] == u"00000000" &&
            IsUsableDefault(f[3], f[0]))
            return true;
    }
    return false;
}

// Destination PrefixLength Source SourcePrefix NextHop Metric RefCnt Use Flags Iface.
bool HasIpv6Default(const QString& fileName) {
    const QString anyAddress(32, u'0');
    for (const QStringList& f : RouteLines(fileName)) {
        if (f.size() >= 10 && f[0] == anyAddress && f[1] == u"00" && IsUsableDefault(f[8], f[9]))
            return true;
    }
    return false;
}

} // namespace

DWORD InternetAttemptConnect(DWORD dwReserved) {
    if (dwReserved != 0)
        return ERROR_INVALID_PARAMETER;
    const QString ipv4 = Ipv4Routes().isEmpty() ? QStringLiteral("/proc/net/route") : Ipv4Routes();
    const QString ipv6 =
        Ipv6Routes().isEmpty() ? QStringLiteral("/proc/net/ipv6_route") : Ipv6Routes();
    return HasIpv4Default(ipv4) || HasIpv6Default(ipv6) ? ERROR_SUCCESS
                                                        : ERROR_INTERNET_CANNOT_CONNECT;
}

void SetRoutingTableFiles(const QString& ipv4Routes, const QString& ipv6Routes) {
    Ipv4Routes() = ipv4Routes;
    Ipv6Routes() = ipv6Routes;
}
