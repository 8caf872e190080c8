/*
 * Compares two Windows networking calls, as this platform provides them, with the state of a Linux
 * machine. InternetAttemptConnect is answered from the routing tables, which SetRoutingTableFiles
 * can swap for hand-written ones. The list of dial-up connections is reached as a Windows program
 * would reach it, by loading a library and asking for a function's address. Where the machine's
 * real state matters, the tests work out the expected value by a reading of their own.
 */
#include "platform/net/RemoteAccess.h"
#include "platform/net/WinInet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* const kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Addresses are in hex with the least significant byte first, so 010200C0 is 192.0.2.1. Flags 0003
// mean up (1) and through a gateway (2).
const char* const kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// The same route with flags 0002: the gateway bit is set but the up bit is missing, so it must not
// count.
const char* const kIpv4DefaultDown = "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* const kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const char* const kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// The kernel's "unreachable" entry that every table holds.
const char* const kIpv6LoopbackReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
// The prefix length 40 is hex for 64 bits, which makes this a local network and not a default
// route.
const char* const kIpv6Subnet =
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";

TEST(InternetAttemptConnect, AnswersWhetherADefaultRouteIsUp) {
    QTemporaryDir dir;
    const QString ipv4 = dir.filePath("route"), ipv6 = dir.filePath("ipv6_route");
    struct Case {
        const char* what;
        QByteArray ipv4Table, ipv6Table;
        DWORD answer;
    } cases[] = {
        {"IPv4 default", QByteArray(kIpv4Header) + kIpv4Subnet + kIpv4Default, kIpv6LoopbackReject,
         ERROR_SUCCESS},
        {"IPv6 default only", kIpv4Header, QByteArray(kIpv6Subnet) + kIpv6Default, ERROR_SUCCESS},
        {"local routes only", QByteArray(kIpv4Header) + kIpv4Subnet,
         QByteArray(kIpv6Subnet) + kIpv6LoopbackReject, ERROR_INTERNET_CANNOT_CONNECT},
        {"default route down", QByteArray(kIpv4Header) + kIpv4DefaultDown, "",
         ERROR_INTERNET_CANNOT_CONNECT},
        {"tables missing", {}, {}, ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ipv4);
        QFile::remove(ipv6);
        // A null table means that the files do not exist at all, while "" creates an empty file.
        // The files close at the end of this block, so their contents are written out before they
        // are read.
        if (!c.ipv4Table.isNull()) {
            QFile four(ipv4), six(ipv6);
            ASSERT_TRUE(four.open(QIODevice::WriteOnly) && six.open(QIODevice::WriteOnly));
            four.write(c.ipv4Table);
            six.write(c.ipv6Table);
        }
        SetRoutingTableFiles(ipv4, ipv6);
        EXPECT_EQ(InternetAttemptConnect(0), c.answer);
    }
    // The argument is reserved, and anything but 0 is refused.
    EXPECT_EQ(InternetAttemptConnect(1), ERROR_INVALID_PARAMETER);
    SetRoutingTableFiles({}, {});
}

// The kernel's own tables announce a size of 0; they are read all the same. The answer must be
// what an independent reading of the IPv4 table finds (IPv6 can only add a way out).
TEST(InternetAttemptConnect, ReadsTheKernelsOwnTable) {
    std::ifstream table("/proc/net/route");
    if (!table)
        GTEST_SKIP() << "no /proc/net/route here";
    std::string iface, destination, gateway, flags, refCnt, use, metric, mask, rest;
    std::getline(table, rest); // header
    bool ipv4Default = false;
    // Takes eight columns by white space and leaves the rest of the line to getline, so the loop
    // starts each time at an interface name.
    while (table >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask) {
        std::getline(table, rest);
        // Bit 0x1 means up and 0x200 marks a reject entry, which looks like a default route but
        // leads nowhere.
        const unsigned long bits = std::stoul(flags, nullptr, 16);
        ipv4Default = ipv4Default || (destination == "00000000" && mask == "00000000" &&
                                      (bits & 0x1) && !(bits & 0x200) && iface != "lo");
    }
    SetRoutingTableFiles({}, {});
    if (ipv4Default)
        EXPECT_EQ(InternetAttemptConnect(0), ERROR_SUCCESS);
    else
        GTEST_SKIP() << "this machine has no IPv4 default route";
}

// Point-to-point interfaces that are up, as the kernel lists them in /sys.
DWORD PointToPointLinksInSys() {
    DWORD links = 0;
    for (const QString& name :
         QDir("/sys/class/net").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile flags("/sys/class/net/" + name + "/flags");
        if (!flags.open(QIODevice::ReadOnly))
            continue;
        const uint value = QString::fromLatin1(flags.readAll()).trimmed().toUInt(nullptr, 16);
        // Bit 0x10 marks a point-to-point link and 0x1 one that is up. Flags of 0x1091 count,
        // while 0x1003, an ordinary network card that is up, does not.
        if ((value & 0x10) && (value & 0x1))
            ++links;
    }
    return links;
}

TEST(RemoteAccess, BuiltInLibraryCountsPointToPointLinks) {
    EXPECT_EQ(LoadLibraryW("other.dll"), nullptr);
    HMODULE library = LoadLibraryW("RASAPI32.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(LoadedLibraryCount(), 1);
    EXPECT_EQ(GetProcAddress(library, "RasEnumConnectionsW"), nullptr);
    const auto enumerate =
        reinterpret_cast<TRasEnumConnectionsA>(GetProcAddress(library, "RasEnumConnectionsA"));
    ASSERT_NE(enumerate, nullptr);

    std::array<unsigned char, 64 * RASCONN_SIZE> buffer{};
    DWORD cb = DWORD(buffer.size()), count = 99;
    // The buffer is all zero, so its first field does not give the size of an entry; the caller
    // has to fill that in before the call.
    EXPECT_EQ(enumerate(buffer.data(), &cb, &count), ERROR_INVALID_SIZE);
    std::memcpy(buffer.data(), &RASCONN_SIZE, sizeof RASCONN_SIZE);
    EXPECT_EQ(enumerate(buffer.data(), &cb, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, PointToPointLinksInSys());
    // On success cb holds the bytes used: two links give twice RASCONN_SIZE, no links give 0.
    EXPECT_EQ(cb, count * RASCONN_SIZE);

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(LoadedLibraryCount(), 0);
}

} // namespace
