#include "platform/registry/Registry.h"
#include "tests/support/RegistryFiles.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QFile>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

namespace {

const QString kInternetKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

class RegistryFile : public RegistryFileTest {
protected:
    void Write(const QByteArray& bytes) { WriteRegistryFile(bytes); }
    void Write(const QString& text, Encoding encoding) { Write(Encoded(text, encoding)); }
};

template <typename E> QString RaisedMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

const char* const kEveryType =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Pelloran\\Values]\r\n"
    "@=\"the default\"\r\n"
    "\"Text\"=\"C:\\\\Program Files\\\\\\\"Pelloran\\\" \xE9t\xE9\"\r\n"
    "\"Empty\"=\"\"\r\n"
    "\"Number\"=dword:0000012c\r\n"
    "\"Negative\"=dword:ffffffff\r\n"
    "\"Zero\"=dword:00000000\r\n"
    "\"Bytes\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a\r\n"
    "\"NoBytes\"=hex:\r\n"
    "\"Expand\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,00,00\r\n"
    "\"HexText\"=hex(1):61,00,62,00,00,00\r\n"
    "\"HexDword\"=hex(4):78,56,34,12\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n";

TEST_F(RegistryFile, EveryValueTypeReadsTypedInBothEncodings) {
    for (const Encoding encoding : {Encoding::Utf16WithBom, Encoding::EightBit}) {
        SCOPED_TRACE(encoding == Encoding::EightBit ? "8-bit" : "UTF-16");
        Write(QString::fromLatin1(kEveryType), encoding);
        TRegistry reg(KEY_READ);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Pelloran\\Values", false));

        EXPECT_EQ(reg.ReadString(""), "the default");
        EXPECT_EQ(reg.GetDataType("Text"), rdString);
        EXPECT_EQ(reg.ReadString("Text"), QString::fromUtf8("C:\\Program Files\\\"Pelloran\" été"));
        EXPECT_EQ(reg.GetDataSize("Text"), (31 + 1) * 2);
        EXPECT_TRUE(reg.ValueExists("Empty"));
        EXPECT_EQ(reg.ReadString("Empty"), "");
        EXPECT_EQ(reg.GetDataSize("Empty"), 2);

        EXPECT_EQ(reg.GetDataType("Number"), rdInteger);
        EXPECT_EQ(reg.ReadInteger("Number"), 300);
        EXPECT_EQ(reg.ReadInteger("Negative"), -1);
        EXPECT_EQ(reg.GetDataSize("Number"), 4);
        EXPECT_TRUE(reg.ReadBool("Number"));
        EXPECT_FALSE(reg.ReadBool("Zero"));
        EXPECT_EQ(reg.ReadInteger("HexDword"), 0x12345678);

        EXPECT_EQ(reg.GetDataType("Bytes"), rdBinary);
        std::array<uint8_t, 32> buffer{};
        ASSERT_EQ(reg.ReadBinaryData("Bytes", buffer.data(), int(buffer.size())), 26);
        for (int i = 0; i < 26; ++i)
            EXPECT_EQ(buffer[i], i + 1);
        EXPECT_EQ(reg.ReadBinaryData("NoBytes", buffer.data(), 0), 0);

        EXPECT_EQ(reg.GetDataType("Expand"), rdExpandString);
        EXPECT_EQ(reg.ReadString("Expand"), "%APPDATA%");
        EXPECT_EQ(reg.GetDataType("HexText"), rdString);
        EXPECT_EQ(reg.ReadString("HexText"), "ab");

        // Kinds without a type of their own are raw bytes.
        EXPECT_EQ(reg.GetDataType("Multi"), rdUnknown);
        EXPECT_EQ(reg.GetDataSize("Multi"), 10);
        EXPECT_EQ(reg.GetDataType("Quad"), rdUnknown);
        EXPECT_EQ(reg.ReadBinaryData("Quad", buffer.data(), 8), 8);
        EXPECT_EQ(buffer[0], 1);
    }
}

TEST_F(RegistryFile, Regedit4TextsInHexAreEightBit) {
    Write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Old]\n"
          "\"Path\"=hex(2):25,54,45,4d,50,25,5c,e9,00\n"
          "\"Name\"=\"plain\"\n"
          "\"Flag\"=dword:1\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Old", false));
    const QString path = QStringLiteral("%TEMP%\\") + AnsiDecode("\xe9"); // the 8-bit code page's
    EXPECT_EQ(reg.ReadString("Path"), path);
    EXPECT_EQ(reg.GetDataSize("Path"), (path.size() + 1) * 2);
    EXPECT_EQ(reg.ReadString("Name"), "plain");
    EXPECT_EQ(reg.ReadInteger("Flag"), 1);
}

TEST_F(RegistryFile, KeysAndValueNamesCompareWithoutCase) {
    Write("Windows Registry Editor Version 5.00\n\n"
          "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
          "\"ProxyServer\"=\"proxy:8080\"\n"
          "[hkey_current_user\\software\\MICROSOFT\\windows\\currentversion\\internet settings]\n"
          "\"proxyenable\"=dword:00000001\n"
          "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
          "\"Lost\"=\"x\"\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Machine]\n"
          "\"Other\"=\"root\"\n",
          Encoding::Utf16WithBom);
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(
        reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet settings", false));
    EXPECT_EQ(reg.ReadString("PROXYSERVER"), "proxy:8080");
    EXPECT_EQ(reg.ReadInteger("ProxyEnable"), 1); // merged from the second section

    // Parents of a named key exist; relative paths go below the open key.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft", false));
    ASSERT_TRUE(reg.OpenKey("Windows\\CurrentVersion\\Internet Settings\\", false));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    EXPECT_TRUE(reg.ValueExists("ProxyServer"));

    // A missing key is never made and leaves the open key open.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", true));
    EXPECT_TRUE(reg.ValueExists("ProxyServer"));
    EXPECT_FALSE(reg.OpenKey("\\Software\\Gone", false));

    // Keys belong to their root.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Machine", false));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.ValueExists("ProxyServer")); // changing the root closes the key
    ASSERT_TRUE(reg.OpenKey("\\Software\\Machine", false));
    EXPECT_EQ(reg.ReadString("Other"), "root");

    reg.CloseKey();
    EXPECT_FALSE(reg.ValueExists("Other"));
    EXPECT_EQ(reg.ReadString("Other"), "");
}

TEST_F(RegistryFile, WrongTypesAndMissingValuesRaiseOrAnswerEmpty) {
    Write("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n"
          "\"ProxyEnable\"=dword:00000001\n\"ProxyServer\"=hex:01\n\"Text\"=\"abc\"\n"
          "\"Eight\"=hex:01,02,03,04,05,06,07,08\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    char buffer[4];
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadString("ProxyEnable"); }),
              "Invalid data type for 'ProxyEnable'");
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadString("ProxyServer"); }),
              "Invalid data type for 'ProxyServer'");
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadInteger("Text"); }),
              "Invalid data type for 'Text'");
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadBool("X"); }),
              "Failed to get data for 'X'");
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadBinaryData("X", buffer, 4); }),
              "Failed to get data for 'X'");
    EXPECT_EQ(RaisedMessage<ERegistryException>(
                  [&] { reg.ReadBinaryData("Eight", buffer, sizeof buffer); }),
              "Failed to get data for 'Eight'");
    EXPECT_EQ(RaisedMessage<ERegistryException>([&] { reg.ReadBinaryData("Text", buffer, 4); }),
              "Failed to get data for 'Text'"); // 8 bytes of text do not fit either
    EXPECT_EQ(
        RaisedMessage<ERegistryException>([&] { reg.ReadBinaryData("ProxyEnable", buffer, 4); }),
        "Invalid data type for 'ProxyEnable'");
    EXPECT_EQ(reg.ReadString("X"), "");
    EXPECT_EQ(reg.GetDataType("X"), rdUnknown);
    EXPECT_EQ(reg.GetDataSize("X"), -1);
}

TEST_F(RegistryFile, UnreadableLinesAreSkipped) {
    Write("\n  Windows Registry Editor Version 5.00\n"
          "\"Orphan\"=\"before any key\"\n"
          "[HKEY_CURRENT_USER\\K]\n"
          "; a comment\n"
          "\"Good\"=\"yes\"\n"
          "\"Unclosed=\"x\"\n"
          "\"NoEquals\" \"x\"\n"
          "\"Trailing\"=\"x\" junk\n"
          "\"BadDword\"=dword:123456789\n"
          "\"NotHex\"=dword:xyz\n"
          "\"BadByte\"=hex:01,zz\n"
          "\"BadKind\"=hex(q):01\n"
          "\"Unknown\"=qword:1\n"
          "\"Deleted\"=\"x\"\n"
          "\"Deleted\"=-\n"
          "[broken\n"
          "\"Dangling\"=hex:01,\\\n"
          "    \"Swallowed\"=\"a continuation line\"\n"
          "\"AfterBroken\"=\"x\"\n"
          "[HKEY_CURRENT_USER\\K]\n"
          "\"Last\"=hex:0a,\\");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_EQ(reg.ReadString("Good"), "yes");
    for (const char* name :
         {"Orphan", "Unclosed", "NoEquals", "Trailing", "BadDword", "NotHex", "BadByte", "BadKind",
          "Unknown", "Deleted", "Dangling", "Swallowed", "AfterBroken"})
        EXPECT_FALSE(reg.ValueExists(name)) << name;
    EXPECT_EQ(reg.GetDataSize("Last"), 1);
}

TEST_F(RegistryFile, AFileWithoutHeaderHoldsNoKeysAndIgnoresHttpProxy) {
    qputenv("http_proxy", "http://proxy:3128");
    for (const char* text : {"", "\xFF\xFE", "REGEDIT5\n[HKEY_CURRENT_USER\\K]\n",
                             "[HKEY_CURRENT_USER\\K]\n\"a\"=\"b\"\n"}) {
        Write(QByteArray(text));
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey("\\K", false)) << text;
        EXPECT_FALSE(reg.OpenKey(kInternetKey, false)) << text;
    }
}

TEST_F(RegistryFile, WithoutTheFileTheProxyComesFromHttpProxy) {
    struct Case {
        const char* httpProxy;
        const char* server; // nullptr: no Internet settings key
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"http://proxy.example:3128", "proxy.example:3128"},
        {"http://user:secret@proxy.example:3128/some/path?q=1", "proxy.example:3128"},
        {"proxy.example:8080", "proxy.example:8080"},
        {"http://proxy.example/", "proxy.example:80"},
        {"https://proxy.example", "proxy.example:443"},
        {"http://[::1]:3128", "[::1]:3128"},
        {"http://:3128", nullptr},
    };
    QFile::remove(fPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.httpProxy ? c.httpProxy : "(unset)");
        if (c.httpProxy)
            qputenv("http_proxy", c.httpProxy);
        else
            qunsetenv("http_proxy");
        TRegistry reg(KEY_READ);
        ASSERT_EQ(reg.OpenKey(kInternetKey, false), c.server != nullptr);
        if (c.server) {
            EXPECT_EQ(reg.ReadString("ProxyServer"), c.server);
            EXPECT_EQ(reg.GetDataType("ProxyEnable"), rdInteger);
            EXPECT_TRUE(reg.ReadBool("ProxyEnable"));
        }
    }
}

TEST_F(RegistryFile, ASpecialFileHoldsNoKeysAndIgnoresHttpProxy) {
    qputenv("http_proxy", "http://proxy:3128");
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, fPath);
        ForgetRegistryReads();
        const TimeLimit limit(std::string("opening a key of a ") + SpecialFileName(kind));
        TRegistry reg(KEY_READ);
        EXPECT_FALSE(reg.OpenKey(kInternetKey, false));
    }
}

QByteArray ExportWithProxy(const char* server) {
    return QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                      "Internet Settings]\r\n\"ProxyServer\"=\"") +
           server + "\"\r\n[HKEY_CURRENT_USER\\Other]\r\n\"Server\"=\"" + server + "\"\r\n";
}

TEST_F(RegistryFile, TheFileIsReadOncePerRunForEachKeyOpened) {
    Write(ExportWithProxy("first:1"));
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kInternetKey, false));
    EXPECT_EQ(reg.ReadString("ProxyServer"), "first:1");

    WriteTestFile(fPath, ExportWithProxy("second:2")); // changed behind the run's back
    TRegistry again;
    ASSERT_TRUE(again.OpenKey(kInternetKey, false));
    EXPECT_EQ(again.ReadString("ProxyServer"), "first:1");
    ASSERT_TRUE(again.OpenKey("\\Other", false)); // a key not opened before reads it as it is
    EXPECT_EQ(again.ReadString("Server"), "second:2");

    ForgetRegistryReads();
    ASSERT_TRUE(again.OpenKey(kInternetKey, false));
    EXPECT_EQ(again.ReadString("ProxyServer"), "second:2");
}

// The most memory the process has held since the last reset, in bytes.
std::optional<int64_t> PeakResidentBytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return std::nullopt;
}

bool ResetPeakResidentBytes() {
    QFile clearRefs("/proc/self/clear_refs");
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

TEST_F(RegistryFile, ALargeFileIsReadWithLittleMemory) {
    constexpr int64_t kFileSize = int64_t(48) << 20;
    constexpr int64_t kMemoryAllowed = int64_t(16) << 20;
    {
        QFile file(fPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Windows Registry Editor Version 5.00\r\n\r\n");
        QByteArray block;
        for (int key = 0; file.size() < kFileSize; ++key) {
            block += "[HKEY_CURRENT_USER\\Software\\Vendor\\Product " + QByteArray::number(key) +
                     "]\r\n\"Name\"=\"a text value of some length\"\r\n\"Count\"=dword:0000002a\r\n"
                     "\"Bytes\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,\\\r\n"
                     "  11,12,13,14\r\n\r\n";
            if (key == 100000)
                block += "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                         "Internet Settings]\r\n\"ProxyServer\"=\"proxy.example:8080\"\r\n";
            if (block.size() > (1 << 20)) {
                ASSERT_EQ(file.write(block), block.size());
                block.clear();
            }
        }
        file.write(block);
    }
    ForgetRegistryReads();
    if (!ResetPeakResidentBytes())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const std::optional<int64_t> before = PeakResidentBytes();
    ASSERT_TRUE(before);

    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kInternetKey, false));
    EXPECT_EQ(reg.ReadString("ProxyServer"), "proxy.example:8080");
    EXPECT_TRUE(reg.OpenKey("\\Software\\Vendor\\Product 7", false));
    EXPECT_EQ(reg.ReadInteger("Count"), 42);

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back, so the peak says nothing";
#endif
    const std::optional<int64_t> after = PeakResidentBytes();
    ASSERT_TRUE(after);
    EXPECT_LT(*after - *before, kMemoryAllowed) << "for a file of " << kFileSize << " bytes";
}

TEST(RegistryFileName, ComesFromTheSettingOrTheUsersConfigFolder) {
    qputenv("PELLORAN_REGISTRY", "/somewhere/my.reg");
    EXPECT_EQ(TRegistry::FileName(), "/somewhere/my.reg");
    qunsetenv("PELLORAN_REGISTRY");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(TRegistry::FileName(), "/cfg/pelloran/registry.reg");
    qputenv("XDG_CONFIG_HOME", "relative");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(TRegistry::FileName(), "/home/someone/.config/pelloran/registry.reg");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistry::FileName(), "/home/someone/.config/pelloran/registry.reg");
}

} // namespace
