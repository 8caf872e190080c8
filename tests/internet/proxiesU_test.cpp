/*
 * Checks how GetProxyFromRegistry draws a proxy host and port from a registry export, or from the
 * http_proxy variable when there is no export. The fixture writes an export around one server
 * value, the function fills two strings, and the test compares them. Where the strings start as
 * "stale", an empty result shows that the function cleared them.
 */
#include "internet/proxiesU.h"

#include "platform/registry/Registry.h"
#include "tests/support/RegistryFiles.h"

#include <gtest/gtest.h>

namespace {

class ProxyFromRegistry : public RegistryFileTest {
protected:
    // An export with the Internet settings key holding the proxy switch (off) and, unless
    // `proxyServer` is empty, the line "ProxyServer"=<proxyServer>.
    void WriteInternetSettings(const QString& proxyServer, bool utf16) {
        // The switch is written as 0 and hosts are still expected below, so the server text counts
        // even while the proxy is switched off.
        QString text = QStringLiteral(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
            "Settings]\r\n\"ProxyEnable\"=dword:00000000\r\n");
        if (!proxyServer.isEmpty())
            text += QStringLiteral("\"ProxyServer\"=") + proxyServer + QStringLiteral("\r\n");
        WriteRegistryFile(Encoded(text, utf16 ? Encoding::Utf16WithBom : Encoding::EightBit));
    }
};

// Quotes a text as a string value of an export file.
QString Quoted(const char* text) {
    QString value = QString::fromUtf8(text);
    // Backslashes must be doubled first; the other way round, the backslash put before each quote
    // would be doubled as well.
    value.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + value + u'"';
}

// The text is trimmed, everything up to and including a lower-case "http=" is dropped, and the
// digits at the end are the port if a colon stands directly before them. So
// "http=a:80;https=b:443" becomes "a:80;https=b" and "443", while "a: 80" gives nothing because of
// the blank. For "a:" the run of digits may be empty.
TEST_F(ProxyFromRegistry, SplitsTheServerTextAtTheColonBeforeItsTrailingDigits) {
    struct Case {
        const char* server; // nullptr: no "ProxyServer" value
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {nullptr, "", ""},
        {"", "", ""},
        {"a:80", "a", "80"},
        {"  \t a:80 \t ", "a", "80"},
        {"a :80", "a", "80"},
        {"a: 80", "", ""},
        {"a", "", ""},
        {"a:", "a", ""},
        {":80", "", "80"},
        {":", "", ""},
        {"8080", "", ""},
        {"   ", "", ""},
        {"http=", "", ""},
        {"http=a:80", "a", "80"},
        {"HTTP=a:80", "HTTP=a", "80"},
        {"http=a:80;https=b:443", "a:80;https=b", "443"},
        {"https=b:443;http=a:80", "a", "80"},
        {"ftp=c:21;https=b:443", "ftp=c:21;https=b", "443"},
        {"proxy.example.com:3128", "proxy.example.com", "3128"},
    };
    for (const bool utf16 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.server ? c.server : "(no value)") +
                         (utf16 ? " in UTF-16" : " in 8-bit"));
            // A null server becomes an empty QString, which leaves the line out; an empty server
            // becomes a pair of quotes, so the value exists but holds no text.
            WriteInternetSettings(c.server ? Quoted(c.server) : QString(), utf16);
            QString host = "stale";
            QString port = "stale";
            GetProxyFromRegistry(host, port);
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST_F(ProxyFromRegistry, AnExpandStringCountsAsText) {
    // "a:8080" as UTF-16 bytes of an expand string
    WriteInternetSettings("hex(2):61,00,3a,00,38,00,30,00,38,00,30,00,00,00", true);
    QString host, port;
    GetProxyFromRegistry(host, port);
    EXPECT_EQ(host, "a");
    EXPECT_EQ(port, "8080");
}

// The value's type decides, not its bytes: the second one spells "a:8" in UTF-16 but is plain
// binary. Both outputs are already cleared when the error leaves the function.
TEST_F(ProxyFromRegistry, AServerValueThatIsNoTextRaisesTheReadersError) {
    for (const char* value : {"dword:00000050", "hex:61,00,3a,00,38,00,00,00"}) {
        SCOPED_TRACE(value);
        WriteInternetSettings(value, false);
        QString host = "stale";
        QString port = "stale";
        try {
            GetProxyFromRegistry(host, port);
            ADD_FAILURE() << "no error raised";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Invalid data type for 'ProxyServer'");
        }
        EXPECT_EQ(host, "");
        EXPECT_EQ(port, "");
    }
}

TEST_F(ProxyFromRegistry, WithoutTheKeyBothAreEmpty) {
    WriteRegistryFile("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"ProxyServer\"=\"a:80\"\n");
    qputenv("http_proxy", "http://ignored:1"); // the file exists, so it alone counts
    QString host = "stale";
    QString port = "stale";
    GetProxyFromRegistry(host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, "");
}

TEST_F(ProxyFromRegistry, WithoutARegistryFileTheServerComesFromHttpProxy) {
    qputenv("http_proxy", "http://user:pw@proxy.example:3128/");
    QString host, port;
    GetProxyFromRegistry(host, port);
    EXPECT_EQ(host, "proxy.example");
    EXPECT_EQ(port, "3128");
}

} // namespace
