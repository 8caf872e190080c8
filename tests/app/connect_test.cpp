/*
 * Tests what a click on Connect does with the versions page: the table and its marks, the queue of
 * download clients, the states in which it can end, odd names and special files, and a second
 * click. A test puts installed copies into the sandbox folders, serves a page whose cells match or
 * contradict them, creates the window and clicks. It then compares the grid, the queue, the check
 * list, the status text and the recorded message boxes. Copies and page have to be in place before
 * the click, since Connect reads both. The last test covers the size texts alone, without a
 * window.
 */
#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"
#include "platform/crash/CrashHandler.h"
#include "platform/net/RemoteAccess.h"
#include "platform/net/WinInet.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/PeFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TimeLimit.h"
#include "tests/support/VersionsPage.h"
#include "tests/support/WindowSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kPagePath = QStringLiteral("/downloads/version5/pelloran_versions.htm");
const QString kDeveloperText = QStringLiteral("Test bench of Brenna");
// In column order, because row 0 of the grid is compared with it cell by cell; index 7 also serves
// as the uncompressed size header in a width check.
const QStringList kHeaders = {"",        "filename", "in",       "description",
                              "current", "yours",    "zip size", "uncompressed size",
                              "checksum"};

TStringGrid* Grid(TFormPLVersionChecker* form) {
    return form->StringGrid1;
}

// A user with a program folder, an "other" folder named by the settings-folder file, and a
// registry whose proxy switch is on and names the test server, so that the connection check
// passes on any machine and the page comes through the server acting as the proxy.
class Connect : public WindowSandbox {
public:
    void SetUp() override {
        WindowSandbox::SetUp();
        otherFolder = root + "/other"; // named without a trailing delimiter
        qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLocal8Bit());
        qputenv("PELLORAN_DEVELOPER_TEXT", kDeveloperText.toLocal8Bit());
        NameOtherFolder(otherFolder);
        WriteRegistry(true);
    }
    // Sockets bound by a test stay open until here, so they are still bound while Connect looks at
    // their paths.
    void TearDown() override {
        for (const int fd : sockets)
            ::close(fd);
        WindowSandbox::TearDown();
    }

    // The argument becomes the last digit of the dword, 00000001 or 00000000. With the proxy off,
    // the server entry is still written, but with an empty text.
    void WriteRegistry(bool proxyOn) {
        WriteInternetSettings("\"ProxyEnable\"=dword:0000000" + QByteArray(proxyOn ? "1" : "0") +
                              "\r\n\"ProxyServer\"=\"" +
                              (proxyOn ? server.HostAndPort().toLatin1() : QByteArray()) +
                              "\"\r\n");
    }
    // No proxy, no default route, no dial-up link: the machine is offline.
    void GoOffline(std::optional<TLibraryExports> remoteAccess = std::nullopt) {
        WriteRegistry(false);
        // A heading line without a route under it, in the layout of Linux's IPv4 routing table.
        // The IPv6 table has no heading, so there an empty file says the same.
        WriteTestFile(root + "/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\t"
                                       "Mask\tMTU\tWindow\tIRTT\n");
        WriteTestFile(root + "/ipv6_route", "");
        SetRoutingTableFiles(root + "/route", root + "/ipv6_route");
        // The source answers alike for whatever library is asked for. Without an argument that
        // answer is nullopt; a test that passes exports gets a library that has just those.
        SetLibrarySource([remoteAccess](const QString&) { return remoteAccess; });
    }
    // Tests call this again for the same path and count on the later page being the one that
    // Connect receives.
    void ServePage(const QList<PageArchive>& archives, const QList<PageFile>& files) {
        server.Serve(kPagePath, VersionsPageHtml(archives, files));
    }
    // An installed copy and the page's size and checksum cells that match it.
    PageFile Installed(const QString& folder, const QString& name, const QByteArray& content,
                       const QString& archive, const QString& version = QString()) {
        // The cells are computed from the very bytes that are written, so the row matches its copy
        // until a test overwrites a cell, as one does with words.checksum.
        WriteTestFile(folder + "/" + name, content);
        return {name, archive, "", version, GroupedDigits(content.size()), ByteSumHex(content)};
    }
    PageFile InstalledPe(const QString& name, const QString& fileVersion, PeKind kind,
                         const QString& archive, const QString& pageVersion) {
        // The built file is read back because the size and the sum have to be those of its real
        // bytes. Its own version and the page's are separate arguments so that they can differ, as
        // for gamma.bpl with 5,0,0,1 against 5.0.0.2.
        const QByteArray content =
            ReadTestFile(BuildVersionedPe(programFolder, name, fileVersion, kind));
        return {name, archive, "", pageVersion, GroupedDigits(content.size()), ByteSumHex(content)};
    }

    // A UNIX socket at the path: it exists, but no one can open it as a file.
    void BindSocket(const QString& path) {
        // Binding creates the socket's own entry but not the folders above it.
        QDir().mkpath(QFileInfo(path).path());
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // Recorded before the next assertions, which may leave this function early, so that
        // TearDown closes the descriptor in that case too.
        sockets.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that at least one of the zeros from the initializer stays behind the
        // name and ends it.
        ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
        std::copy(name.begin(), name.end(), address.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    static int ThreadCount() {
        // A thread sanitizer starts a helper of its own with the process's first thread.
        std::thread([] {}).join();
        // Linux keeps one folder per thread of the process there. Tests compare a count before
        // Connect with one after it, not with a fixed number, since the process may have other
        // threads.
        return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }

    static QStringList Row(TStringGrid* grid, int row) {
        QStringList cells;
        for (int col = 0; col < grid->ColCount(); ++col)
            cells << grid->Cells(col, row);
        return cells;
    }
    // Headers in row 0 and nothing else, in the 9 × rows table that Connect starts with.
    static void ExpectHeadersOnly(TStringGrid* grid, int rows = 20) {
        // A failed ASSERT leaves only this helper; the test that called it goes on with its other
        // checks.
        ASSERT_EQ(grid->ColCount(), 9);
        ASSERT_EQ(grid->RowCount(), rows);
        EXPECT_EQ(Row(grid, 0), kHeaders);
        for (int row = 1; row < rows; ++row)
            EXPECT_EQ(Row(grid, row).join(""), "") << "row " << row;
    }

    TestHttpServer server;
    QString otherFolder;
    std::vector<int> sockets;
};

// A copy of what a test wants to know about a queued client, so that the whole queue can be
// compared in one assertion. The tag is the table row that the archive was queued for, and the
// size is in bytes, 0 when the page lists no size.
struct QueuedClient {
    QString name;
    int tag;
    int size;
};

std::vector<QueuedClient> Queue(TFormPLVersionChecker* form) {
    std::vector<QueuedClient> queue;
    for (int i = 0; i < form->downloadlist->Count(); ++i) {
        // The cast is unchecked and relies on the list holding tMyHttp objects and nothing else.
        const auto* client = static_cast<const tMyHttp*>(form->downloadlist->Objects(i));
        EXPECT_EQ(client->filename, form->downloadlist->Strings(i));
        queue.push_back({client->filename, client->Tag, client->size});
    }
    return queue;
}

// Comparing two vectors of clients needs this operator, and GoogleTest finds PrintTo below by the
// argument's type when it reports a difference.
bool operator==(const QueuedClient& a, const QueuedClient& b) {
    return a.name == b.name && a.tag == b.tag && a.size == b.size;
}

void PrintTo(const QueuedClient& c, std::ostream* os) {
    *os << c.name.toStdString() << " row " << c.tag << " " << c.size << " bytes";
}

// Gives each item as one text, such as "docs.zip 6 grayed": the archive, the table row stored with
// the item, and the state of its box.
QStringList CheckList(TCheckListBox* list) {
    QStringList items;
    for (int i = 0; i < list->Count(); ++i)
        items << QString("%1 %2 %3")
                     .arg(list->Items(i))
                     .arg(list->ItemData(i))
                     .arg(list->State(i) == cbGrayed ? "grayed" : "not grayed");
    return items;
}

// Counts the opens of each file in a folder from its creation on, as the kernel reports them.
class OpenCounter {
public:
    // Without IN_NONBLOCK, the read in Opens would wait for ever once no event is left, which is
    // at once in the tests that expect no open at all.
    explicit OpenCounter(const QString& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd, 0);
        EXPECT_GE(::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    }
    ~OpenCounter() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // Takes the events that are waiting, adds them to the totals and returns these, so a second
    // call would include the counts of the first.
    std::map<QString, int> Opens() {
        // The kernel packs events of varying length one behind the other, and the buffer has to be
        // aligned for the struct that is read from its start.
        alignas(inotify_event) char buffer[64 * 1024];
        // Once the queue is empty the read gives -1, which ends the loop just as 0 would.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An open of the watched folder itself comes without a name, and an open of a
                // folder inside it carries IN_ISDIR; neither is an open of a file.
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    ++opens[QFile::decodeName(event->name)];
                // The length counts the name with its padding, so this step lands on the next
                // event's header.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd;
    std::map<QString, int> opens;
};

// ---- a page of a few files -------------------------------------------------

TEST_F(Connect, FillsTheTableSortedMarksTheRowsAndQueuesOneClientPerArchive) {
    const QByteArray readme(1234, 'r');
    PageFile alpha = InstalledPe("Alpha.exe", "5,0,0,334", PeKind::Exe, "Tools.ZIP", "5.0.0.334");
    alpha.description = "Main program of the suite, described at some length";
    // Size and checksum are taken from the file itself, so the version alone is what earns this
    // row its mark.
    PageFile gamma = InstalledPe("gamma.bpl", "5,0,0,1", PeKind::Dll, "tools.zip", "5.0.0.2");
    const PageFile beta{"beta.dll", "tools.zip", "Library", "5.0.0.2", "2,048", "1A"};
    const PageFile notes{"notes.txt", "loose.zip", "Notes", "", "12", "5"};
    const PageFile readmeRow = Installed(otherFolder, "readme.txt", readme, "docs.zip");
    PageFile words = Installed(otherFolder, "Words.dat", "old words", "docs.zip");
    words.checksum = "FFFFFFFFFFFFFF"; // the page has another word list
    // A copy of readme.txt in the program folder that differs: the other folder is the one read.
    WriteTestFile(programFolder + "/readme.txt", "stale");
    // The files are listed out of order. A sort by character code would put Words.dat before
    // beta.dll; the expected rows have it last, so letter case must not count.
    ServePage({{"tools.zip", "1,500 K"}, {"docs.zip", "2000 K"}},
              {words, readmeRow, gamma, alpha, notes, beta});

    TFormPLVersionChecker* form = Create();
    TStringGrid* grid = form->StringGrid1;
    // Wider than any archive name here needs, so that the check for 300 further down shows that a
    // column is not shrunk to fit.
    grid->SetColWidths(colArchive, 300);
    form->ButtonConnect->Click();
    ASSERT_TRUE(user.Boxes().isEmpty()) << user.Texts().join("; ").toStdString();

    ASSERT_EQ(grid->ColCount(), 9);
    ASSERT_EQ(grid->RowCount(), 7);
    EXPECT_EQ(Row(grid, 0), kHeaders);
    const std::vector<QStringList> rows = {
        {"OK", "Alpha.exe", "Tools.ZIP", alpha.description, "5.0.0.334", "5.0.0.334", "1500K",
         DigitsOf(alpha.size), alpha.checksum},
        {"*", "beta.dll", "tools.zip", "Library", "5.0.0.2", "", "1500K", "2048", "1A"},
        {"*", "gamma.bpl", "tools.zip", "", "5.0.0.2", "5.0.0.1", "1500K", DigitsOf(gamma.size),
         gamma.checksum},
        {"*", "notes.txt", "loose.zip", "Notes", "", "", "", "12", "5"},
        {"OK", "readme.txt", "docs.zip", "", "", "", "2000K", "1234", ByteSumHex(readme)},
        {"*", "Words.dat", "docs.zip", "", "", "", "2000K", "9", "FFFFFFFFFFFFFF"},
    };
    for (int row = 1; row <= 6; ++row)
        EXPECT_EQ(Row(grid, row), rows[size_t(row - 1)]) << "row " << row;

    // One client per archive, for its first marked row; an archive the archive table does not
    // list is queued with no size.
    EXPECT_EQ(Queue(form), (std::vector<QueuedClient>{{"tools.zip", 2, 1500 * 1024},
                                                      {"loose.zip", 4, 0},
                                                      {"docs.zip", 6, 2000 * 1024}}));
    // The check list is expected in the order of the names, while the queue above keeps the order
    // of the rows: tools.zip 2, loose.zip 4, docs.zip 6.
    EXPECT_EQ(CheckList(form->CheckListBox1),
              (QStringList{"docs.zip 6 grayed", "loose.zip 4 grayed", "tools.zip 2 grayed"}));
    // 1500K for tools.zip and 2000K for docs.zip; loose.zip has no listed size and adds nothing,
    // though the status text counts it among the three.
    EXPECT_EQ(form->ProgressBarMain->Max(), 3500 * 1024);
    EXPECT_EQ(form->ProgressBarMain->Position(), 0);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "3 to download, = 3,500K");
    EXPECT_TRUE(form->ButtonDownload->Enabled());
    EXPECT_EQ(form->ButtonConnect->Caption(), "Connected");
    EXPECT_TRUE(form->connected_to_internet);
    EXPECT_TRUE(form->connected_to_URL);

    // Columns grow to their widest cell below the header, never shrink; the description and
    // the header row are not measured.
    EXPECT_EQ(Screen->PixelsPerInch(), 96);
    EXPECT_EQ(grid->ColWidths(colMark), 24);
    EXPECT_EQ(grid->ColWidths(colArchive), 300);
    EXPECT_EQ(grid->ColWidths(colDescription), 64);
    EXPECT_EQ(grid->ColWidths(colUncompressedSize), 64);
    // Gives the check before it its meaning: if the header were measured, this column would have
    // become wider than 64.
    EXPECT_GT(grid->Canvas()->TextWidth(kHeaders[7]) + 5, 64);
    EXPECT_EQ(grid->ColWidths(colChecksum), grid->Canvas()->TextWidth("FFFFFFFFFFFFFF") + 5);
    EXPECT_GT(grid->ColWidths(colChecksum), 64);
}

TEST_F(Connect, OnTheDeveloperMachineEveryRowIsUpToDate) {
    // The same text that SetUp puts into PELLORAN_DEVELOPER_TEXT, here followed by a line end,
    // which must not spoil the match.
    WriteTestFile(programFolder + "/Brenna_tolk_PC.txt", kDeveloperText.toLatin1() + "\r\n");
    // No installed copy is read at all: neither its open error nor any read shows.
    BindSocket(otherFolder + "/notes.txt");
    WriteTestFile(otherFolder + "/words.dat", "words");
    ServePage({{"tools.zip", "1500 K"}},
              {{"beta.dll", "tools.zip", "Library", "5.0.0.2", "2048", "1A"},
               {"notes.txt", "tools.zip", "Notes", "", "12", "5"},
               {"words.dat", "tools.zip", "Words", "", "5", "5"}});
    TFormPLVersionChecker* form = Create();
    // Created only after the test has written its files, since those writes would be counted as
    // opens too.
    OpenCounter opened(otherFolder);
    form->ButtonConnect->Click();
    EXPECT_EQ(opened.Opens(), (std::map<QString, int>{}));
    EXPECT_TRUE(user.Boxes().isEmpty()) << user.Texts().join("; ").toStdString();
    EXPECT_EQ(Grid(form)->Cells(colMark, 1), "OK");
    EXPECT_EQ(Grid(form)->Cells(colMark, 2), "OK");
    EXPECT_EQ(Grid(form)->Cells(colMark, 3), "OK");
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_EQ(form->CheckListBox1->Count(), 0);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "0 to download, = 0K");
    EXPECT_FALSE(form->ButtonDownload->Enabled());
}

// Archive names match in any letter case: a row shows the size of the first
// archive of its name in the archive table, and an archive is queued once, for its first
// marked row, under the name that row gives.
TEST_F(Connect, AnArchiveOfOneNameInAnyCaseIsSizedByItsFirstEntryAndQueuedOnce) {
    ServePage({{"Tools.zip", "100 K"}, {"TOOLS.ZIP", "200 K"}, {"Extra.zip", "7 K"}},
              {{"a.txt", "tools.ZIP", "", "", "1", "0"},
               {"b.txt", "TOOLS.zip", "", "", "1", "0"},
               {"c.txt", "EXTRA.ZIP", "", "", "1", "0"},
               {"d.txt", "extra.zip", "", "", "1", "0"}});
    TFormPLVersionChecker* form = Create();
    form->ButtonConnect->Click();
    ASSERT_EQ(Grid(form)->RowCount(), 5);
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(Grid(form)->Cells(colMark, row), "*") << row;
        EXPECT_EQ(Grid(form)->Cells(colZipSize, row), row <= 2 ? "100K" : "7K") << row;
    }
    EXPECT_EQ(Queue(form), (std::vector<QueuedClient>{{"tools.ZIP", 1, 100 * 1024},
                                                      {"EXTRA.ZIP", 3, 7 * 1024}}));
    // 100K and 7K. The 200 K of the second archive entry must not be added, nor may an archive
    // count twice because two rows name it.
    EXPECT_EQ(form->StatusBar1->SimpleText(), "2 to download, = 107K");
}

TEST_F(Connect, MarksGoToTheFirstRowOfANameMatchedExactly) {
    const QByteArray content = "same bytes";
    // Two rows of one name: the second's decision overwrites the first's mark.
    PageFile first = Installed(programFolder, "dup.exe", content, "a.zip");
    first.checksum = "0";
    const PageFile second = Installed(programFolder, "dup.exe", content, "b.zip");
    ServePage({}, {second, first});
    TFormPLVersionChecker* form = Create();
    form->ButtonConnect->Click();
    // The page lists b.zip first, yet a.zip has to be row 1. This is asserted because the checks
    // after it depend on which of the two rows comes first.
    ASSERT_EQ(Grid(form)->Cells(colArchive, 1), "a.zip");
    EXPECT_EQ(Grid(form)->Cells(colMark, 1), "OK");
    EXPECT_EQ(Grid(form)->Cells(colMark, 2), "");
    // Row 1 was marked for an update until the second decision replaced its mark; the replaced
    // mark must not leave a client in the queue.
    EXPECT_EQ(form->downloadlist->Count(), 0);

    // When several flags are set, failed wins over skipped, skipped over marked, and marked over
    // ok; with none set the mark is OK.
    struct Case {
        QString name;
        bool marked, ok, failed, skipped;
        QString mark;
    } cases[] = {
        {"DUP.EXE", true, false, false, false, "OK"}, // another case: no row
        {"dup.exe", true, false, false, false, "*"},
        {"dup.exe", false, true, false, false, "new"},
        {"dup.exe", false, false, false, true, "skip"},
        {"dup.exe", true, true, true, true, "error"},
        {"dup.exe", true, true, false, true, "skip"},
        {"dup.exe", true, true, false, false, "*"},
        {"dup.exe", false, false, false, false, "OK"},
    };
    // The cases share one window and run in order, so a mark lasts until a case replaces it. That
    // is how the first case proves something: had DUP.EXE matched the row, the OK left by Connect
    // would have turned into *.
    for (const Case& c : cases) {
        form->MarkRow(c.name, c.marked, c.ok, c.failed, c.skipped);
        EXPECT_EQ(Grid(form)->Cells(colMark, 1), c.mark)
            << c.name.toStdString() << " " << c.marked << c.ok << c.failed << c.skipped;
        EXPECT_EQ(Grid(form)->Cells(colMark, 2), "");
    }
}

TEST_F(Connect, FolderForChoosesByTheFileType) {
    TFormPLVersionChecker* form = Create();
    // An unknown extension, or none, leads to the program folder like the program types do.
    for (const char* name : {"a.exe", "a.DLL", "a.bpl", "a.zip", "a.pdf", "a.res", "a.xyz", "a"})
        EXPECT_EQ(form->FolderFor(name), programFolder + "/") << name;
    // The other folder comes back as the settings file names it, here without a trailing
    // delimiter, whereas the program folder has one. A caller that appends a file name has to
    // allow for both.
    for (const char* name :
         {"a.dat", "a.hlp", "a.cnt", "a.INI", "a.txt", "a.stp", "a.tag", "a.rtf", "a.chm", "a.els"})
        EXPECT_EQ(form->FolderFor(name), otherFolder) << name;
}

// ---- the states in which Connect ends ---------------------------------------

struct EndState {
    // Serves as the text printed on a failure and as the source of the test's name, so it has to
    // be different for each case.
    const char* what;
    // Runs after the window is created and before the click, so that a case can change the page,
    // the machine or the window's own edits.
    std::function<void(Connect&, TFormPLVersionChecker*)> prepare;
    QStringList boxes;
    QString caption;
    QString status;
    bool tableTouched; // 9 × 20 with headers only; else the design's untouched 10 × 10
    // True in the cases that end before the table is touched: the button then keeps the state it
    // had when the window opened.
    bool downloadEnabled;
};

// Without this, GoogleTest would describe a case by the raw bytes of the struct.
void PrintTo(const EndState& state, std::ostream* os) {
    *os << state.what;
}

class ConnectEnds : public Connect, public ::testing::WithParamInterface<EndState> {
public:
    using Connect::GoOffline;
    using Connect::ServePage;
    TestHttpServer& Server() { return server; }
};

const PageArchive kTools{"tools.zip", "1500 K"};
// The tests that use this row install no copy of it, so an undisturbed Connect would mark and
// queue it. An empty queue at the end of a case is therefore the work of that case.
const PageFile kBeta{"beta.dll", "tools.zip", "Library", "5.0.0.2", "2048", "1A"};

// The captions tell how far Connect came: it stays "Connect" without a connection, becomes
// "Online" when no page content was received, and "Connected" once there was some, even if it was
// of no use.
const EndState kEndStates[] = {
    {"no connection",
     [](Connect& t, TFormPLVersionChecker*) { t.GoOffline(); },
     {"Couldn't connect to internet"},
     "Connect",
     "",
     false,
     true},
    {"remote-access library without its enumeration function",
     [](Connect& t, TFormPLVersionChecker*) {
         // The library is there but exports another name only. That must be told apart from a
         // library that is not there, which ends in the message of the first case.
         t.GoOffline(TLibraryExports{{"RasEnumEntriesA", nullptr}});
     },
     {"RasEnumConnectionsA not found in rasapi32.dll"},
     "Connect",
     "",
     false,
     true},
    {"proxy without a port",
     [](Connect&, TFormPLVersionChecker* form) { form->EditProxyPort->SetText(""); },
     {"Both proxy server and port are needed"},
     "Online",
     "contacting Pelloran site",
     true,
     false},
    {"empty page",
     [](Connect& t, TFormPLVersionChecker*) { t.server.Serve(kPagePath, ""); },
     {},
     "Online",
     "contacting Pelloran site",
     true,
     false},
    {"page without markers",
     [](Connect& t, TFormPLVersionChecker*) {
         // Text without the markers raises no box. The status keeps the line from before the page
         // was read, while a page that is well formed but lists no files reaches "0 to download".
         t.server.Serve(kPagePath, "<html>closed for repairs</html>");
     },
     {},
     "Connected",
     "contacting Pelloran site",
     true,
     false},
    {"archive size beyond 32 bits",
     [](Connect& t, TFormPLVersionChecker*) {
         // One more than 2147483647, the largest signed 32-bit number. The table is expected with
         // its headers only, so the error has to come before the row of beta.dll is filled in.
         t.ServePage({kTools, {"big.zip", "2147483648 K"}}, {kBeta});
     },
     {"'2147483648' is not a valid integer value"},
     "Connected",
     "contacting Pelloran site",
     true,
     false},
    {"a page without files",
     [](Connect& t, TFormPLVersionChecker*) { t.ServePage({kTools}, {}); },
     {},
     "Connected",
     "0 to download, = 0K",
     true,
     false},
};

TEST_P(ConnectEnds, InTheStateThatItsCaseGives) {
    const EndState& c = GetParam();
    // Each case starts from a page that works; a case about the page itself then serves another in
    // its place.
    ServePage({kTools}, {kBeta});
    TFormPLVersionChecker* form = Create();
    c.prepare(*this, form);
    form->ButtonConnect->Click();

    EXPECT_EQ(user.Texts(), c.boxes);
    EXPECT_EQ(form->ButtonConnect->Caption(), c.caption);
    EXPECT_EQ(form->StatusBar1->SimpleText(), c.status);
    EXPECT_EQ(form->ButtonDownload->Enabled(), c.downloadEnabled);
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_EQ(form->CheckListBox1->Count(), 0);
    if (c.tableTouched) {
        ExpectHeadersOnly(form->StringGrid1);
        EXPECT_EQ(form->StringGrid1->ColWidths(colMark), 64) << "set only for a page with files";
    } else {
        EXPECT_EQ(form->StringGrid1->ColCount(), 10);
        EXPECT_EQ(form->StringGrid1->RowCount(), 10);
        EXPECT_EQ(form->StringGrid1->Cells(colFileName, 0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectEnds, ::testing::ValuesIn(kEndStates),
                         [](const ::testing::TestParamInfo<EndState>& param) {
                             QString name = QString::fromLatin1(param.param.what);
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no connection" becomes "no_connection".
                             name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
                             return name.toStdString();
                         });

TEST_F(Connect, AConversionErrorWhileMarkingLeavesTheLaterRowsUnmarked) {
    const QByteArray content = "installed";
    PageFile bad = Installed(otherFolder, "b.txt", content, "tools.zip");
    // The empty size is what stops the marking at row 2. For an archive's size, by contrast,
    // SizeToBytes takes an empty text as 0.
    bad.size = "";
    ServePage(
        {kTools},
        {{"a.txt", "tools.zip", "", "", "1", "1"}, bad, {"c.txt", "tools.zip", "", "", "1", "1"}});
    TFormPLVersionChecker* form = Create();
    // Taken once the window exists, so that threads started along with it are in both counts.
    const int threads = ThreadCount();
    form->ButtonConnect->Click();
    EXPECT_EQ(ThreadCount(), threads) << "a byte-sum worker outlived Connect";
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_EQ(Grid(form)->Cells(colMark, 1), "*");
    // The row whose decision failed reads OK, not empty; only the rows after it are left without a
    // mark.
    EXPECT_EQ(Grid(form)->Cells(colMark, 2), "OK");
    EXPECT_EQ(Grid(form)->Cells(colMark, 3), "");
    // Row 1 is marked, yet nothing is queued for it: the queue is not filled when the marking
    // breaks off.
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_EQ(form->CheckListBox1->Count(), 0);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "contacting Pelloran site");
    EXPECT_FALSE(form->ButtonDownload->Enabled());
}

// Connect reads the byte sums ahead of the rows; what it logs and marks must stay what one
// decision after another gives, in row order, up to the row whose copy cannot be read.
TEST_F(Connect, JudgesTheRowsInOrderAsSingleDecisionsDoUpToAnUnreadableCopy) {
    SetArguments({"/log"});
    const QString log = programFolder + "/Pelloran_version_check.log";
    // More rows than are read ahead, with equal, different and missing copies.
    QList<PageFile> files;
    int installed = 0;
    for (int i = 0; i < 40; ++i) {
        // The leading zero makes the order of the names that of the numbers, so file i stands in
        // table row i + 1.
        const QString name = QString("a%1.txt").arg(i, 2, 10, QChar('0'));
        // Files 4, 13, 22 and 31 get no installed copy, which leaves 36 that do.
        if (i % 9 == 4) {
            files.push_back({name, "tools.zip", "", "", "5", "1"});
            continue;
        }
        // The length differs from file to file, so no two copies are the same and a sum credited
        // to the wrong row would show.
        PageFile file =
            Installed(otherFolder, name, QByteArray(100 + i, char('a' + i % 26)), "tools.zip");
        ++installed;
        // Applies to files 3, 10, 17, 24 and 38; number 31 fits the pattern too but has no copy.
        // Their sizes still match, so the checksum has to decide.
        if (i % 7 == 3)
            file.checksum = "0";
        files.push_back(file);
    }
    // The occasional library is never read, so a socket in its place does no harm.
    BindSocket(programFolder + "/PL5Occasional.dll");
    files.push_back({"PL5Occasional.dll", "tools.zip", "", "", "1", "1"});
    BindSocket(otherFolder + "/x.txt");
    files.push_back({"x.txt", "tools.zip", "", "", "1", "1"});
    for (const char* name : {"z0.txt", "z1.txt", "z2.txt"})
        files.push_back(Installed(otherFolder, name, "later", "tools.zip"));
    ServePage({kTools}, files);

    TFormPLVersionChecker* form = Create();
    TStringGrid* grid = Grid(form);
    const int threads = ThreadCount();
    OpenCounter opened(otherFolder);
    form->ButtonConnect->Click();
    EXPECT_EQ(ThreadCount(), threads) << "a byte-sum worker outlived Connect";
    // Each judged copy is read once; the later rows' copies may have been read ahead, once.
    std::map<QString, int> opens = opened.Opens();
    // Looking a name up adds it with a count of 0 when it was not opened. Erasing it afterwards
    // keeps both these entries and real ones out of the total below.
    for (const char* name : {"z0.txt", "z1.txt", "z2.txt"}) {
        EXPECT_LE(opens[name], 1) << name;
        opens.erase(name);
    }
    for (const auto& [name, count] : opens)
        EXPECT_EQ(count, 1) << name.toStdString();
    EXPECT_EQ(int(opens.size()), installed) << "every copy that exists, and no other file";
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_TRUE(user.Boxes()[0].text.contains(otherFolder + "/x.txt"))
        << user.Boxes()[0].text.toStdString();
    // The header, 40 numbered files in rows 1 to 40, the occasional library in row 41, x.txt in
    // row 42 and the three later files in rows 43 to 45.
    ASSERT_EQ(grid->RowCount(), 46);
    ASSERT_EQ(grid->Cells(colFileName, 42), "x.txt");
    EXPECT_EQ(grid->Cells(colMark, 42), "OK");
    for (int row = 43; row <= 45; ++row)
        EXPECT_EQ(grid->Cells(colMark, row), "") << "row " << row;
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "contacting Pelloran site");
    // Kept in memory, because the file is removed next and written again by the single decisions.
    const QByteArray logged = ReadTestFile(log);

    // The same rows judged one by one, each reading its own copy.
    ASSERT_TRUE(QFile::remove(log));
    for (int row = 1; row <= 41; ++row) {
        const QString name = grid->Cells(colFileName, row);
        // FolderFor gives the other folder without a trailing delimiter and the program folder
        // with one; this evens out the difference before the name is appended.
        const bool update = form->NeedsUpdate(
            IncludeTrailingPathDelimiter(form->FolderFor(name)) + name,
            grid->Cells(colCurrentVersion, row), grid->Cells(colInstalledVersion, row),
            grid->Cells(colUncompressedSize, row), grid->Cells(colChecksum, row));
        EXPECT_EQ(grid->Cells(colMark, row), update ? "*" : "OK") << name.toStdString();
    }
    // Called before the log is read again, so that a line written ahead of the failure would show
    // up in the comparison as well.
    EXPECT_THROW(form->NeedsUpdate(otherFolder + "/x.txt", "", "", "1", "1"), EFOpenError);
    const QByteArray expected = ReadTestFile(log);
    EXPECT_EQ(expected.count("\r\n"), 40);
    EXPECT_EQ(logged, expected);
}

// ---- names and files from outside ----------------------------------------------

TEST_F(Connect, ANameThatIsNoPlainFileNameCountsAsNotInstalledAndIsNeverLookedUp) {
    SetArguments({"/log"});
    // Copies that such names reach, each matching the page: looked up, they would be up to date.
    const QByteArray secret = "a secret outside the folders";
    WriteTestFile(root + "/secret.txt", secret);
    // On Linux a backslash is an ordinary character, so this is a single file inside the other
    // folder whose name begins with two dots.
    WriteTestFile(otherFolder + "/..\\secret.txt", secret);
    const QByteArray outside =
        ReadTestFile(BuildVersionedPe(root, "Outside.exe", "5,0,0,1", PeKind::Exe));
    const QString secretSize = GroupedDigits(secret.size());
    const QList<PageFile> files = {
        {"../secret.txt", "tools.zip", "", "", secretSize, ByteSumHex(secret)},
        {"..\\secret.txt", "tools.zip", "", "", secretSize, ByteSumHex(secret)},
        {"../Outside.exe", "tools.zip", "", "5.0.0.1", GroupedDigits(outside.size()),
         ByteSumHex(outside)},
        {"..", "tools.zip", "", "", "0", "0"},
    };
    ServePage({kTools}, files);
    TFormPLVersionChecker* form = Create();
    OpenCounter opened(root);
    // A watch does not reach into subfolders, so the other folder needs a counter of its own
    // beside the one for the root.
    OpenCounter openedOther(otherFolder);
    form->ButtonConnect->Click();
    EXPECT_TRUE(user.Boxes().isEmpty()) << user.Texts().join("; ").toStdString();
    EXPECT_EQ(opened.Opens(), (std::map<QString, int>{}));
    EXPECT_EQ(openedOther.Opens(), (std::map<QString, int>{}));

    TStringGrid* grid = Grid(form);
    ASSERT_EQ(grid->RowCount(), 5);
    for (int row = 1; row <= 4; ++row) {
        // This includes the row of "..": its size 0 and checksum 0 equal the values found for a
        // missing copy, and the log calls it OK, but the mark has to be * all the same.
        EXPECT_EQ(grid->Cells(colMark, row), "*") << "row " << row;
        EXPECT_EQ(grid->Cells(colInstalledVersion, row), "") << "row " << row;
    }
    // All four rows name the same archive, so one client serves them.
    EXPECT_EQ(form->downloadlist->Count(), 1);
    // The log says what it says for missing copies (a checksum of 0 matches the sum 0).
    const QString log =
        QString::fromLocal8Bit(ReadTestFile(programFolder + "/Pelloran_version_check.log"));
    EXPECT_EQ(log, "  OK " + programFolder + "/..   0 0 = 000000000000\r\n" + programFolder +
                       "/../Outside.exe not found\r\n" + otherFolder +
                       "/../secret.txt not found\r\n" + otherFolder +
                       "/..\\secret.txt not found\r\n");
}

TEST_F(Connect, AMarkerThatIsNoRegularFileNeverWaitsAndAFolderIsNoMarker) {
    const QString marker = programFolder + "/Brenna_tolk_PC.txt";
    ServePage({kTools}, {{"beta.dll", "tools.zip", "Library", "5.0.0.2", "2048", "1A"}});
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, marker);
        // The recorded boxes pile up over the rounds of the loop, so each round has to look only
        // at those that came after this point.
        const qsizetype boxesBefore = user.Boxes().size();
        TFormPLVersionChecker* form = Create();
        {
            // Lives just as long as the inner block, so the limit covers the click and not the
            // checks after it.
            const TimeLimit limit(std::string("Connect with a marker that is a ") +
                                  SpecialFileName(kind));
            form->ButtonConnect->Click();
        }
        const QList<TMessageBoxRequest> boxes = user.Boxes().mid(boxesBefore);
        if (kind == SpecialFile::Folder) {
            // No file there: no developer machine.
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_EQ(Grid(form)->Cells(colMark, 1), "*");
        } else {
            // A marker that cannot be read ends Connect with its error, before any row is judged.
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].type, mtError);
            EXPECT_EQ(boxes[0].text, "Cannot open file \"" + marker + "\". Not a regular file");
            EXPECT_EQ(Grid(form)->Cells(colMark, 1), "");
        }
        form->Free();
    }
}

TEST_F(Connect, ACheckLogThatIsNoRegularFileLosesItsLinesAndConnectGoesOn) {
    SetArguments({"/log"});
    const QString log = programFolder + "/Pelloran_version_check.log";
    ServePage({kTools}, {{"beta.dll", "tools.zip", "Library", "5.0.0.2", "2048", "1A"}});
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, log);
        // A pipe with a reader at its other end would take the line and wait for more room.
        const int reader = kind == SpecialFile::NamedPipe
                               ? ::open(QFile::encodeName(log).constData(), O_RDONLY | O_NONBLOCK)
                               : -1;
        TFormPLVersionChecker* form = Create();
        {
            const TimeLimit limit(std::string("Connect with a check log that is a ") +
                                  SpecialFileName(kind));
            form->ButtonConnect->Click();
        }
        // A log that cannot be written is passed over in silence, whereas a marker that cannot be
        // read ends Connect with an error box.
        EXPECT_TRUE(user.Boxes().isEmpty()) << user.Texts().join("; ").toStdString();
        EXPECT_EQ(Grid(form)->Cells(colMark, 1), "*");
        if (reader >= 0) {
            char byte = 0;
            // A read gives 0 only if the pipe is empty and no writer holds it open. A line left in
            // it would give 1, and a writer still attached would give -1.
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "a line went into the pipe";
            ::close(reader);
        }
        form->Free();
    }
}

// ---- Connect again ---------------------------------------------------------

// A receiving stream that tells when it is freed.
class WatchedStream : public TStringStream {
public:
    explicit WatchedStream(std::function<void()> onFree) : fOnFree(std::move(onFree)) {}
    // The callback runs while the stream is being destroyed, so what it holds by reference must
    // outlive the stream.
    ~WatchedStream() override { fOnFree(); }

private:
    std::function<void()> fOnFree;
};

TEST_F(Connect, ASecondConnectEndsTheRunningDownloadsBeforeItEmptiesTheTable) {
    // Both downloads have to be still under way at the second click; one that had finished would
    // report itself and show nothing about cancelling.
    server.ServeStall("/downloads/version5/tools.zip");
    server.ServeStall("/downloads/version5/docs.zip");
    ServePage({kTools, {"docs.zip", "10 K"}},
              {kBeta, {"notes.txt", "docs.zip", "Notes", "", "12", "5"}});
    TFormPLVersionChecker* form = Create();
    form->ButtonConnect->Click();
    ASSERT_EQ(form->downloadlist->Count(), 2);

    // Start the queued downloads as Download does, watching how each one ends: a cancelled
    // download reports nothing, and its receiving stream goes first.
    QStringList ends;
    for (int i = 0; i < form->downloadlist->Count(); ++i) {
        auto* client = static_cast<tMyHttp*>(form->downloadlist->Objects(i));
        client->URL = server.Url("/downloads/version5/" + client->filename);
        // The name is captured as a copy, so that the callback need not touch a client that is
        // itself being ended.
        client->RcvdStream = new WatchedStream([&ends, form, name = client->filename] {
            ends << QString("%1 stream freed, table:%2 list:%3")
                        .arg(name)
                        .arg(form->StringGrid1->Cells(colFileName, 1))
                        .arg(form->CheckListBox1->Count());
        });
        // Not expected to run: the entry it would add makes the comparison of the ends fail.
        client->OnRequestDone = [&ends, client](TObject*, THttpRequest, uint16_t) {
            ends << client->filename + " reported";
        };
        client->GetASync();
    }
    // One request for the page and one for each archive. Waiting for all three makes sure that
    // both downloads have really begun.
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() == 3; }));

    ServePage({{"docs.zip", "10 K"}}, {{"notes.txt", "docs.zip", "Notes", "", "12", "5"}});
    form->ButtonConnect->Click();
    // Each text was put together at the moment its stream was freed. The old first row and both
    // list items in it prove that nothing had been emptied by then, and the order is that of the
    // queue.
    EXPECT_EQ(ends, (QStringList{"tools.zip stream freed, table:beta.dll list:2",
                                 "docs.zip stream freed, table:beta.dll list:2"}));
    EXPECT_EQ(Queue(form), (std::vector<QueuedClient>{{"docs.zip", 1, 10 * 1024}}));
    EXPECT_EQ(CheckList(form->CheckListBox1), QStringList{"docs.zip 1 grayed"});
    EXPECT_EQ(form->StatusBar1->SimpleText(), "1 to download, = 10K");
    // Lets events run that might still be on their way, so that a late report would be added to
    // the ends before they are counted again.
    PumpFor(100);
    EXPECT_EQ(ends.size(), 2) << "nothing arrives from a freed client";
}

// ---- size texts -------------------------------------------------------------

TEST(SizeTexts, DigitsOfAndSizeToBytes) {
    // 2,097,151K is the largest size whose byte count fits a signed 32-bit number: 2097151 × 1024
    // = 2147482624. The number 2147483647 still converts, but its product wraps round to -1024
    // without an error; 2147483648 no longer converts and raises.
    struct Case {
        const char* text;
        const char* digits;
        std::optional<int32_t> bytes; // nothing: a conversion error
    } cases[] = {
        {"1,234,567", "1234567", 1234567 * 1024},
        {"", "", 0},
        {"no digits", "", 0},
        {"1500K", "1500", 1536000},
        {" 1 500 K ", "1500", 1536000},
        {"2,097,151K", "2097151", 2097151 * 1024},
        {"007", "007", 7 * 1024},
        {"2147483647", "2147483647", int32_t(uint32_t(2147483647) * 1024u)},
        {"2147483648", "2147483648", std::nullopt},
        {"\u0663\u0664 K", "", 0}, // digits of another script are no digits
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(DigitsOf(text), c.digits) << c.text;
        if (c.bytes)
            EXPECT_EQ(SizeToBytes(text), *c.bytes) << c.text;
        else
            EXPECT_THROW(SizeToBytes(text), EConvertError) << c.text;
    }
}

} // namespace
