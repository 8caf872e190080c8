/*
 * Checks how the program decides whether it is online. DetectConnection answers 1 for a configured
 * proxy, 2 for dial-up connections and 0 for neither; CheckInternet accepts either of the first
 * two, otherwise tries a connection and shows an error box if that fails too. Each source is
 * replaced: registry files supply the proxy settings, a fake library supplies the dial-up count,
 * and a routing table file decides the attempt. The library source and the table paths are global,
 * so the fake and the fixture put them back.
 */
#include "internet/URL_functions_extra.h"
#include "internet/version_check_utils.h"
#include "platform/net/RemoteAccess.h"
#include "platform/net/WinInet.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/RegistryFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                           "Internet Settings]\r\n";

// The remote-access library as the test wants it, counting its loads.
struct FakeRemoteAccess {
    // Missing means that the library cannot be loaded; WithoutEnumeration means that it loads but
    // lacks the function asked for. The program treats the two differently: the first counts as no
    // connections, the second raises.
    enum Kind { Missing, WithoutEnumeration, FiveConnections, Failing, NoConnections };
    explicit FakeRemoteAccess(Kind kind) {
        // The source captures this to count loads, which is why the fake cannot be copied and has
        // to remove the source when it is destroyed.
        SetLibrarySource([kind, this](const QString& name) -> std::optional<TLibraryExports> {
            EXPECT_EQ(name, "rasapi32.dll");
            ++loads;
            switch (kind) {
            case Missing:
                return std::nullopt;
            case WithoutEnumeration:
                return TLibraryExports{{"RasEnumEntriesA", nullptr}};
            case FiveConnections:
                // The plus sign turns the lambda into a plain function pointer, which the export
                // table needs; it can therefore capture nothing and does its checks on its
                // arguments alone.
                return Exports(+[](void* conn, DWORD* cb, DWORD* count) -> DWORD {
                    DWORD size = 0;
                    std::memcpy(&size, conn, sizeof size);
                    EXPECT_EQ(size, 816u);
                    // The caller offers room for four entries of 816 bytes, 3264 in all. Five need
                    // 4080, so the call reports a buffer that is too small, and the count of 5
                    // must still be used.
                    EXPECT_EQ(*cb, 3264u);
                    EXPECT_EQ(*count, 0u);
                    *cb = 5 * 816;
                    *count = 5;
                    return ERROR_BUFFER_TOO_SMALL;
                });
            case Failing:
                // Sets a count along with an error that is not about the buffer size; the count of
                // 3 must then be ignored and 0 reported.
                return Exports(+[](void*, DWORD*, DWORD* count) -> DWORD {
                    *count = 3;
                    return ERROR_INVALID_SIZE;
                });
            case NoConnections:
                return Exports(+[](void*, DWORD*, DWORD* count) -> DWORD {
                    *count = 0;
                    return ERROR_SUCCESS;
                });
            }
            return std::nullopt;
        });
    }
    ~FakeRemoteAccess() { SetLibrarySource({}); }
    FakeRemoteAccess(const FakeRemoteAccess&) = delete;
    FakeRemoteAccess& operator=(const FakeRemoteAccess&) = delete;

    static TLibraryExports Exports(TRasEnumConnectionsA enumerate) {
        return {{"RasEnumConnectionsA", reinterpret_cast<FARPROC>(enumerate)}};
    }
    int loads = 0;
};

class ConnectionDetection : public RegistryFileTest {
protected:
    void SetUp() override {
        RegistryFileTest::SetUp();
        // The IPv6 table is never written here, so a default route can come only from the file
        // that SetAttemptAnswer fills.
        SetRoutingTableFiles(fDir.filePath("route"), fDir.filePath("ipv6_route"));
    }
    void TearDown() override {
        // Clears the paths so that later tests do not read this fixture's files.
        SetRoutingTableFiles({}, {});
        RegistryFileTest::TearDown();
    }
    void WriteRegistry(const QByteArray& values) {
        // A null array means that the settings key itself is absent, so the file holds just its
        // version line. An empty but non-null array would still create the key, without values.
        WriteRegistryFile(values.isNull() ? "Windows Registry Editor Version 5.00\r\n"
                                          : kHeader + values);
    }
    // Whether the routing table has a default route, that is what the attempt answers.
    void SetAttemptAnswer(bool reachable) {
        QFile file(fDir.filePath("route"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Opening for writing empties the file, so each call replaces the earlier answer. The
        // heading line alone means no route; the default route is the row whose destination and
        // mask are both zero.
        file.write(
            "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n");
        if (reachable)
            file.write("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    }
    RecordingPresenter user;
};

// The proxy counts when the switch is a non-zero number and the server a non-empty text. Raw bytes
// serve as a number up to the size of a DWORD: 00,01 is 256 and so switched on, while eight bytes
// are rejected although the first is 1.
TEST_F(ConnectionDetection, ProxySwitchReadings) {
    struct Case {
        const char* what;
        QByteArray values;
        uint8_t result;
    } cases[] = {
        {"switched on, server named",
         "\"ProxyEnable\"=dword:00000001\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         1},
        {"switched on, server empty",
         "\"ProxyEnable\"=dword:00000001\r\n"
         "\"ProxyServer\"=\"\"\r\n",
         0},
        {"switched on, no server", "\"ProxyEnable\"=dword:00000001\r\n", 0},
        {"switched off",
         "\"ProxyEnable\"=dword:00000000\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         0},
        {"switch as text",
         "\"ProxyEnable\"=\"1\"\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         0},
        {"one raw byte 1",
         "\"ProxyEnable\"=hex:01\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         1},
        {"one raw byte 0",
         "\"ProxyEnable\"=hex:00\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         0},
        {"second byte set",
         "\"ProxyEnable\"=hex:00,01\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         1},
        {"eight raw bytes",
         "\"ProxyEnable\"=hex:01,00,00,00,00,00,00,00\r\n"
         "\"ProxyServer\"=\"proxy.example:8080\"\r\n",
         0},
        {"server not a text",
         "\"ProxyEnable\"=dword:00000001\r\n"
         "\"ProxyServer\"=dword:00000001\r\n",
         0},
        {"no settings key", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRegistry(c.values);
        // Created inside the loop so that the load count starts at 0 for each case.
        FakeRemoteAccess remoteAccess(FakeRemoteAccess::NoConnections);
        EXPECT_EQ(DetectConnection(), c.result);
        // A proxy answers at once; only without one is the dial-up count asked.
        EXPECT_EQ(remoteAccess.loads, c.result == 1 ? 0 : 1);
        // The library must be released again after each answer, also when the count was 0.
        EXPECT_EQ(LoadedLibraryCount(), 0);
    }
}

TEST_F(ConnectionDetection, DialUpCountAndItsFailures) {
    WriteRegistry("\"ProxyEnable\"=dword:00000000\r\n");
    struct Case {
        FakeRemoteAccess::Kind kind;
        int32_t count;
        uint8_t result;
    } cases[] = {{FakeRemoteAccess::FiveConnections, 5, 2},
                 {FakeRemoteAccess::Failing, 0, 0},
                 {FakeRemoteAccess::Missing, 0, 0},
                 {FakeRemoteAccess::NoConnections, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FakeRemoteAccess remoteAccess(c.kind);
        // This call and DetectConnection each load and release the library themselves; the count
        // of 5 becomes the answer 2, and a failure becomes 0.
        EXPECT_EQ(RasConnectionCount(), c.count);
        EXPECT_EQ(DetectConnection(), c.result);
        EXPECT_EQ(LoadedLibraryCount(), 0);
    }
}

TEST_F(ConnectionDetection, CheckInternetAsksTheAttemptLastAndReportsNoConnection) {
    WriteRegistry("\"ProxyEnable\"=dword:00000000\r\n");
    FakeRemoteAccess remoteAccess(FakeRemoteAccess::NoConnections);
    SetAttemptAnswer(true);
    // Neither a proxy nor a dial-up connection exists here, so true can come only from the routing
    // table.
    EXPECT_TRUE(CheckInternet());
    EXPECT_TRUE(user.Boxes().isEmpty());

    SetAttemptAnswer(false);
    EXPECT_FALSE(CheckInternet());
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].text, "Couldn't connect to internet");
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_EQ(user.Boxes()[0].buttons, TMsgDlgButtons{mbOK});

    // A proxy that is switched on counts, reachable or not.
    WriteRegistry("\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"10.255.255.1:3128\"\r\n");
    // The attempt would still fail at this point, so the answer rests on the proxy setting alone.
    EXPECT_TRUE(CheckInternet());
    // Takes over the library source from the first fake, which is still alive; the next check then
    // sees five connections.
    FakeRemoteAccess dialUp(FakeRemoteAccess::FiveConnections);
    WriteRegistry("\"ProxyEnable\"=dword:00000000\r\n");
    EXPECT_TRUE(CheckInternet());
    // The one box is from the failed check above; the successful checks added none.
    EXPECT_EQ(user.Boxes().size(), 1);
}

TEST_F(ConnectionDetection, AMissingEnumerationFunctionPassesOut) {
    WriteRegistry("\"ProxyEnable\"=dword:00000000\r\n");
    // With a default route the attempt would succeed, so this shows that the error leaves
    // CheckInternet before the attempt is asked.
    SetAttemptAnswer(true);
    FakeRemoteAccess remoteAccess(FakeRemoteAccess::WithoutEnumeration);
    // The plus signs give both lambdas the same pointer type, without which the list could not be
    // looped over.
    for (auto check : {+[] { (void)DetectConnection(); }, +[] { (void)CheckInternet(); }}) {
        try {
            check();
            ADD_FAILURE() << "no ERasError";
        } catch (const ERasError& e) {
            EXPECT_EQ(e.Message(), "RasEnumConnectionsA not found in rasapi32.dll");
        }
        // The library must be released even when the exception cuts the call short.
        EXPECT_EQ(LoadedLibraryCount(), 0);
    }
    EXPECT_TRUE(user.Boxes().isEmpty());
}

} // namespace
