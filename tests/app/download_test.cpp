/*
 * Drives the Download button of the version-checker window against a local HTTP server and checks
 * the boxes, check-list states, status text, cursor and the files left in the download folder. The
 * queue is filled in one of two ways: through Connect, from a served page reached over the
 * registry proxy, or by hand with Queue, with the server named as the host. DownloadAll pumps
 * events until Ends, which adds up ticked entries and warning boxes, reaches the expected number.
 * Clean resets window, folder and box count between the cases of a table, while the server with
 * its request log and the errors list live on until the fixture ends.
 */
#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/Descriptors.h"
#include "platform/rtl/SysUtils.h"
#include "shared/PL5_installable_files_types.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"
#include "tests/support/WindowSandbox.h"
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

const QString kPagePath = QStringLiteral("/downloads/version5/pelloran_versions.htm");
const QString kArchives = QStringLiteral("/downloads/version5/");
// This hint doubles as the sign of a complete run: it is expected where the whole queue arrived
// and is absent once an archive failed.
const QString kInstallHint = QStringLiteral("(1) Make sure Pelloran isn't running.\r(2) Press "
                                            "Install to unzip the downloads");

// Bytes that no pattern of a stream's mistakes reproduces.
QByteArray RandomBytes(qsizetype size) {
    // The bytes may start uninitialized because the loop below overwrites each of them.
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size gives the same bytes for the same size, so a failing comparison can be
    // repeated.
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.generate());
    return bytes;
}

// One archive of the page: its name, its size cell in K, and one file it carries.
struct Archive {
    QString name;
    // What the page claims, independent of the body the server sends. The expected status texts
    // count with this figure, not with the bytes received.
    int kilobytes;
};

// A user whose registry proxy names the test server, so that the connection check passes on
// any machine and the page, and then the archives, come through the server as the proxy.
class Download : public WindowSandbox {
public:
    // The base class comes first because it prepares root. Proxy, host and folder are set here,
    // before a case creates its window.
    void SetUp() override {
        WindowSandbox::SetUp();
        // The .invalid domain is reserved and does not resolve, so a request can succeed only by
        // going through the proxy set below.
        qputenv("PELLORAN_SERVER_HOST", "www.pelloran.invalid");
        WriteInternetSettings("\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                              server.HostAndPort().toLatin1() + "\"\r\n");
        NameOtherFolder(root + "/other");
        // Exceptions that reach the application's handler are collected here, so a case can demand
        // that there were none or exactly one.
        SetExceptionHandler([this](const std::exception& e) { errors << ExceptionMessage(e); });
    }

    // A page on which every archive carries one file that is not installed, so that each is
    // queued, in the order given.
    void ServePage(const QList<Archive>& archives) {
        QList<PageArchive> sizes;
        QList<PageFile> files;
        for (const Archive& archive : archives) {
            sizes.push_back({archive.name, QStringLiteral("%1 K").arg(archive.kilobytes)});
            // The size is read before the new entry is added, so the files are numbered from 1:
            // the first archive carries file1.exe, the second file2.exe.
            files.push_back({"file" + QString::number(files.size() + 1) + ".exe", archive.name, "",
                             "5.0.0.1", "10", "1"});
        }
        server.Serve(kPagePath, VersionsPageHtml(sizes, files));
    }
    // Uses EXPECT rather than ASSERT because an ASSERT can't return from a function that has a
    // result. The boxes shown so far are printed when Connect queued nothing.
    TFormPLVersionChecker* Connected() {
        TFormPLVersionChecker* form = Create();
        form->ButtonConnect->Click();
        EXPECT_TRUE(form->ButtonDownload->Enabled()) << user.Texts().join("; ").toStdString();
        return form;
    }
    // Clicks Download and waits until every started archive has ended (its entry left the
    // grayed state, or a box reported its failure).
    void DownloadAll(TFormPLVersionChecker* form, int expectedEnds) {
        // expectedEnds counts successes and failures alike: two ticked archives and one reported
        // failure make 3. An archive that stalls or is skipped adds nothing and must not be
        // counted in.
        form->ButtonDownload->Click();
        EXPECT_TRUE(PumpUntil([&] { return Ends(form) >= expectedEnds; }))
            << Ends(form) << " ended";
        // A little more pumping lets a late event come through, so that a surplus box or tick
        // shows up in the checks that follow.
        PumpFor(30);
    }
    // Archives ended since the last Clean: ticked entries and warning boxes.
    int Ends(TFormPLVersionChecker* form) const {
        // A failed archive counts by its box and a good one by its tick. As a failed entry stays
        // grayed, no archive is counted twice.
        int ends = 0;
        for (const TMessageBoxRequest& box : user.Boxes().mid(boxBase))
            ends += box.type == mtWarning;
        for (int i = 0; i < form->CheckListBox1->Count(); ++i)
            ends += form->CheckListBox1->State(i) == cbChecked;
        return ends;
    }
    // Gives one text per entry in list order, such as "a.zip ticked", so a single comparison
    // checks names, order and states together.
    QStringList States(TFormPLVersionChecker* form) const {
        QStringList states;
        for (int i = 0; i < form->CheckListBox1->Count(); ++i)
            states << form->CheckListBox1->Items(i) +
                          (form->CheckListBox1->State(i) == cbChecked  ? " ticked"
                           : form->CheckListBox1->State(i) == cbGrayed ? " grayed"
                                                                       : " clear");
        return states;
    }
    // Everything in the download folder, hidden files included.
    QStringList FolderContent() const {
        // The result is sorted by name, so expected lists must be alphabetical. Cases that move
        // download_folder elsewhere list that folder themselves.
        return QDir(programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList ArchiveRequests() const {
        // Leaves out the request for the page, which Connect makes. The log is not emptied by
        // Clean, so cases in a loop subtract the number of earlier requests.
        QStringList lines = server.RequestLines();
        lines.removeIf([](const QString& line) { return line.contains("pelloran_versions"); });
        return lines;
    }

    // Assumes one text per recorded box, so that boxBase cuts both lists at the same place.
    QStringList Texts() const { return user.Texts().mid(boxBase); }
    // Between the cases of a table: no window, no files, no boxes seen.
    void Clean() {
        // The window goes first, then the global pointer to it is cleared, as it would otherwise
        // point at a destroyed form.
        Application->DestroyComponents();
        FormPLVersionChecker = nullptr;
        // A run with a failed archive leaves the hourglass on, which would spoil the next case's
        // cursor check.
        Screen->SetCursor(crDefault);
        // removeRecursively deletes the folder itself too, hence the mkpath after it.
        QDir(programFolder).removeRecursively();
        QDir().mkpath(programFolder);
        // Recorded boxes are kept and merely skipped from here on. The errors list is not touched,
        // so a case that provokes an error clears it itself.
        boxBase = int(user.Boxes().size());
    }

    TestHttpServer server;
    QStringList errors;
    // The number of boxes opened before the current case; 0 until the first Clean.
    int boxBase = 0;
};

// The soft limit of open files at which a Download clicked next may run `downloads` at once.
int64_t LimitForDownloadBudget(int downloads) {
    rlimit current{};
    ::getrlimit(RLIMIT_NOFILE, &current);
    // The soft limit less the free descriptors is the number in use now: with a limit of 1024 and
    // 1000 free, 24 are open. The reserve and the share of each download are added to that, so
    // call this after the window exists and just before Download is clicked.
    const int64_t open = int64_t(current.rlim_cur) - FreeDescriptors();
    return open + kDescriptorReserve + kDescriptorsPerDownload * downloads;
}

TEST_F(Download, OneArchiveArrivesWholeReplacesTheOldCopyAndEnablesInstall) {
    ServePage({{"tools.zip", 2}});
    // 6161 bytes, about three times the 2 K that the page claims and no multiple of it, so a file
    // cut or padded to the claimed size would differ.
    const QByteArray body = RandomBytes(2048 * 3 + 17);
    server.Serve(kArchives + "tools.zip", body);
    WriteTestFile(programFolder + "/tools.zip", "an older copy");
    TFormPLVersionChecker* form = Connected();

    form->ButtonDownload->Click();
    // Click returns while the archive is still on its way, since no events have been pumped yet.
    // This is the moment to see the running state.
    EXPECT_FALSE(form->ButtonDownload->Enabled());
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    ASSERT_TRUE(PumpUntil([&] { return !user.Boxes().isEmpty(); }));

    EXPECT_EQ(user.Texts(), QStringList{kInstallHint});
    EXPECT_EQ(user.Boxes().first().type, mtInformation);
    EXPECT_EQ(ReadTestFile(programFolder + "/tools.zip"), body);
    EXPECT_EQ(FolderContent(), QStringList{"tools.zip"}); // no temporary file left
    EXPECT_EQ(States(form), QStringList{"tools.zip ticked"});
    EXPECT_EQ(form->ProgressBarMain->Position(), form->ProgressBarMain->Max());
    EXPECT_EQ(form->StatusBar1->SimpleText(), "0 to download, = 0K");
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_TRUE(form->ButtonInstall->Enabled());
    // A complete run leaves Download off: the queue is used up, and the next step is Install.
    EXPECT_FALSE(form->ButtonDownload->Enabled());
    // The archive goes the way the page went: through the proxy.
    EXPECT_EQ(ArchiveRequests(),
              QStringList{"GET http://www.pelloran.invalid/downloads/version5/tools.zip HTTP/1.0"});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(Download, AFailedArchiveIsReportedKeepsItsOldCopyAndTheRunCannotComplete) {
    const QByteArray body(1500, 'b');
    // Each case makes the middle archive fail in its own way; the error number in the box tells an
    // HTTP status from a broken connection.
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&, const QString&)> serve;
        QString box;
    } cases[] = {
        {"not found",
         [](TestHttpServer& s, const QString& path) { s.Serve(path, "<html>gone</html>", 404); },
         "error no. 404 reported"},
        {"server error",
         [](TestHttpServer& s, const QString& path) { s.Serve(path, "<html>oops</html>", 500); },
         "error no. 500 reported"},
        {"cut short", [&](TestHttpServer& s, const QString& path) { s.ServeCut(path, body, 700); },
         QStringLiteral("error no. %1 reported").arg(httperrConnectionClosed)},
        {"reset without a length",
         [&](TestHttpServer& s, const QString& path) { s.ServeReset(path, body.left(700)); },
         QStringLiteral("error no. %1 reported").arg(httperrConnectionReset)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing archive stands between two good ones, so the case shows that neither an
        // earlier nor a later download suffers from it.
        ServePage({{"a.zip", 1}, {"b.zip", 3}, {"c.zip", 1}});
        server.Serve(kArchives + "a.zip", "first");
        c.serve(server, kArchives + "b.zip");
        server.ServePieces(kArchives + "c.zip", {"th", "ird"}, 20);
        WriteTestFile(programFolder + "/b.zip", "the complete older b");
        TFormPLVersionChecker* form = Connected();

        QStringList statesWhileBoxOpen;
        // Records the check list at the moment the box is open, to show that the failed entry is
        // already known to stay grayed and is not ticked for a while.
        user.WhileOpen([&](const TMessageBoxRequest&) { statesWhileBoxOpen = States(form); });
        DownloadAll(form, 3);
        // The hook refers to locals of this loop pass, so it must be removed before they go out of
        // scope.
        user.WhileOpen({});

        EXPECT_EQ(Texts(), QStringList{c.box});
        EXPECT_TRUE(statesWhileBoxOpen.contains("b.zip grayed"));
        EXPECT_EQ(States(form), (QStringList{"a.zip ticked", "b.zip grayed", "c.zip ticked"}));
        // The page announces 1 + 3 + 1 = 5 K. The two archives of 1 K that arrived are taken off,
        // which leaves 3 K for the failed one.
        EXPECT_EQ(form->StatusBar1->SimpleText(), "1 to download, = 3K");
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        EXPECT_FALSE(form->ButtonInstall->Enabled());
        EXPECT_EQ(ReadTestFile(programFolder + "/a.zip"), "first");
        EXPECT_EQ(ReadTestFile(programFolder + "/b.zip"), "the complete older b");
        EXPECT_EQ(ReadTestFile(programFolder + "/c.zip"), "third");
        EXPECT_EQ(FolderContent(), (QStringList{"a.zip", "b.zip", "c.zip"}));

        Clean();
    }
}

TEST_F(Download, TheStatusShowsTheRemainingKilobytesRoundedDown) {
    struct Case {
        int extraBytes;
        QString status;
    } cases[] = {{1023, "0 to download, = 0K"}, {2047, "0 to download, = 1K"}};
    for (const Case& c : cases) {
        ServePage({{"a.zip", 1}});
        server.Serve(kArchives + "a.zip", "a");
        TFormPLVersionChecker* form = Connected();
        // Raising the maximum leaves a remainder once the 1024 bytes of a.zip are counted: 1023
        // bytes show as 0K and 2047 bytes as 1K, where rounding to the nearest would show 1K and
        // 2K.
        form->ProgressBarMain->SetMax(form->ProgressBarMain->Max() + c.extraBytes);
        DownloadAll(form, 1);
        EXPECT_EQ(form->StatusBar1->SimpleText(), c.status);
        Clean();
    }
}

TEST_F(Download, TheActivityBarWrapsAfterItsTenthStep) {
    TFormPLVersionChecker* form = Create();
    // The handler needs neither sender nor data to move the bar. Ten calls of 10 each reach 100,
    // and the eleventh starts again at 10 rather than at 0.
    for (int i = 1; i <= 10; ++i)
        form->DownloadData(nullptr, nullptr, 0);
    EXPECT_EQ(form->ProgressBarVertical->Position(), 100);
    form->DownloadData(nullptr, nullptr, 0);
    EXPECT_EQ(form->ProgressBarVertical->Position(), 10);
}

TEST_F(Download, EveryPieceOfEveryArchiveMovesTheActivityBar) {
    ServePage({{"a.zip", 1}, {"b.zip", 1}});
    // The pauses keep the pieces apart, and their different lengths mix the two downloads. Five
    // steps of 10 make 50, well below the point where the bar wraps.
    server.ServePieces(kArchives + "a.zip", {"1", "2", "3"}, 30);
    server.ServePieces(kArchives + "b.zip", {"4", "5"}, 45);
    TFormPLVersionChecker* form = Connected();
    DownloadAll(form, 2);
    // Five pieces in all, whichever order they came in.
    EXPECT_EQ(form->ProgressBarVertical->Position(), 50);
}

// A queue made by hand, as Connect makes it: client, check-list entry, the bar's maximum.
tMyHttp* Queue(TFormPLVersionChecker* form, const QString& name, int tag, int32_t size = 1024) {
    // The raw pointer is handed to downloadlist as the object of its entry; callers here don't
    // delete it.
    auto* client = new tMyHttp;
    // The tag is the grid row the archive belongs to. Data rows start at 1, as row 0 holds the
    // headings.
    client->Tag = tag;
    client->filename = name;
    client->size = size;
    // The maximum must grow by the same size that a finished download adds to the position, or the
    // remaining kilobytes would not come down to 0.
    form->ProgressBarMain->SetMax(form->ProgressBarMain->Max() + size);
    form->downloadlist->AddObject(name, client);
    // AddItem answers the new entry's index, which SetState needs. Grayed stands for an archive
    // that has not arrived.
    form->CheckListBox1->SetState(form->CheckListBox1->AddItem(name, tag), cbGrayed);
    return client;
}

TEST_F(Download, AClientOnNoDataRowIsTickedButNotCounted) {
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLatin1());
    server.Serve(kArchives + "a.zip", "a");
    for (const bool pastTheEnd : {false, true}) {
        TFormPLVersionChecker* form = Create();
        form->ProgressBarMain->SetMax(0);
        // The two tags lie just outside the data rows: 0 is the heading row, and RowCount is one
        // past the last row.
        Queue(form, "a.zip", pastTheEnd ? form->StringGrid1->RowCount() : 0);
        DownloadAll(form, 1);
        EXPECT_EQ(States(form), QStringList{"a.zip ticked"});
        EXPECT_EQ(form->successfully_downloaded, 0);
        EXPECT_EQ(form->ProgressBarMain->Position(), 0);
        EXPECT_EQ(form->StatusBar1->SimpleText(), "");
        // The uncounted archive leaves the run short of its total, so no hint appears, Install
        // stays off and the hourglass remains although the file was fetched.
        EXPECT_FALSE(form->ButtonInstall->Enabled());
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        EXPECT_TRUE(Texts().isEmpty());
        Clean();
    }
}

TEST_F(Download, NamesThatAreNoPlainFileNamesAreNeitherFetchedNorWritten) {
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLatin1());
    server.Serve(kArchives + "good.zip", "good");
    TFormPLVersionChecker* form = Create();
    // Names that climb out of the folder, name a subfolder or drive, are empty, contain a null
    // character or hold wildcards. The null is appended as a QChar because it would end a plain
    // literal.
    const QStringList hostile = {
        "../evil.zip", "sub/a.zip", "sub\\a.zip", "c:a.zip",
        "..",          ".",         "",           QString("nul") + QChar(0) + ".zip",
        "what?.zip",   "*.zip"};
    int row = 1;
    for (const QString& name : hostile)
        Queue(form, name, row++);
    // The good name comes last, which shows that the refused ones are passed over without stopping
    // the run.
    Queue(form, "good.zip", row);
    // Compared again after the run, to show that no refused name left anything in root.
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::Hidden);

    // One end is expected: refused names get neither a tick nor a box, so waiting for more would
    // time out.
    DownloadAll(form, 1);
    // The request line holds just the path, because a client queued by hand goes straight to the
    // server; clients made by Connect send the whole address to the proxy.
    EXPECT_EQ(ArchiveRequests(), QStringList{"GET /downloads/version5/good.zip HTTP/1.0"});
    EXPECT_EQ(FolderContent(), QStringList{"good.zip"});
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden), before);
    EXPECT_EQ(States(form).filter("grayed").size(), hostile.size());
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    EXPECT_FALSE(form->ButtonInstall->Enabled());
}

TEST_F(Download, ANameGoesIntoTheAddressAsOneLiteralSegment) {
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLatin1());
    // Characters with a meaning of their own in an address: unescaped, "#" would start a fragment
    // and "%" an escape, and "Ü" has to travel as UTF-8.
    const QStringList names = {"tools 5.zip", "a#b.zip", "100%.zip", "x+y&z;.zip", "Übersicht.zip"};
    TFormPLVersionChecker* form = Create();
    int row = 1;
    for (const QString& name : names) {
        // The body is the archive's own name, so a file stored under another archive's name would
        // be noticed.
        server.Serve(kArchives + name, name.toUtf8());
        Queue(form, name, row++);
    }
    DownloadAll(form, int(names.size()));
    for (const QString& name : names)
        EXPECT_EQ(ReadTestFile(programFolder + "/" + name), name.toUtf8()) << name.toStdString();
    EXPECT_TRUE(user.Texts().contains(kInstallHint));
    // The address is checked directly here because a name with "?" is no plain file name and would
    // not be fetched at all.
    EXPECT_EQ(ArchiveURL("a b#c?.zip"),
              "http://" + server.HostAndPort() + "/downloads/version5/a%20b%23c%3F.zip");
}

TEST_F(Download, AnArchiveNameAsLongAsTheFolderAcceptsIsFetchedAndInstalled) {
    // 246 letters and ".zip" make 250 characters. Common Linux file systems allow 255 bytes, so a
    // temporary name that adds more than five to this one could not be created.
    const QString longName = QString(250 - 4, u'l') + ".zip";
    ServePage({{longName, 1}, {"z.zip", 1}});
    // ServePage names the files of the archives file1.exe, file2.exe, ...
    const QString fixtures = root + "/fixtures";
    // The archives are built outside the download folder, so FolderContent shows only what was
    // downloaded.
    QDir().mkpath(fixtures);
    server.Serve(kArchives + longName,
                 ReadTestFile(BuildZip(fixtures + "/long.zip", {{"file1.exe", "first"}})));
    server.Serve(kArchives + "z.zip",
                 ReadTestFile(BuildZip(fixtures + "/z.zip", {{"file2.exe", "second"}})));
    TFormPLVersionChecker* form = Connected();
    DownloadAll(form, 2);
    EXPECT_EQ(States(form), (QStringList{longName + " ticked", "z.zip ticked"}));
    EXPECT_EQ(FolderContent(), (QStringList{longName, "z.zip"}));

    // The answer must be set before the click, since Install asks its question while the click is
    // being handled.
    user.SetNextAnswer(mrYes);
    form->ButtonInstall->Click();
    EXPECT_EQ(ReadTestFile(programFolder + "/file1.exe"), "first");
    EXPECT_EQ(ReadTestFile(programFolder + "/file2.exe"), "second");
    EXPECT_EQ(form->StringGrid1->Cells(colMark, 1), sMarkNew);
    EXPECT_EQ(form->StringGrid1->Cells(colMark, 2), sMarkNew);
}

TEST_F(Download, AnUncreatableFolderIsReportedAndNothingStarts) {
    qputenv("PELLORAN_SERVER_HOST", server.HostAndPort().toLatin1());
    // An ordinary file stands where a folder would be needed, so creating the path fails whatever
    // rights the user has.
    WriteTestFile(root + "/a file", "");
    TFormPLVersionChecker* form = Create();
    Queue(form, "a.zip", 1);
    form->download_folder = root + "/a file/downloads/";
    form->ButtonDownload->Click();
    // Gives a request that was started by mistake the time to reach the server, which must have
    // seen none.
    PumpFor(50);
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes().first().type, mtError);
    EXPECT_EQ(user.Texts().first(), "Failed to create\r" + root + "/a file/downloads/");
    // Button and cursor are as before the click, so the user can choose another folder and try
    // again.
    EXPECT_TRUE(form->ButtonDownload->Enabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(Download, AnEmptyQueueDoesNothing) {
    TFormPLVersionChecker* form = Create();
    form->ButtonDownload->Click();
    EXPECT_TRUE(form->ButtonDownload->Enabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_TRUE(user.Boxes().isEmpty());
}

TEST_F(Download, ABodyLargerThanThePageSaysIsKeptWhole) {
    ServePage({{"big.zip", 1}});
    // Just over 3 MiB against the 1 K of the page. The extra 5 bytes keep the end of the body off
    // any round buffer size.
    const QByteArray body = RandomBytes(3 * 1024 * 1024 + 5);
    server.Serve(kArchives + "big.zip", body);
    TFormPLVersionChecker* form = Connected();
    DownloadAll(form, 1);
    EXPECT_EQ(ReadTestFile(programFolder + "/big.zip"), body);
    EXPECT_EQ(form->StatusBar1->SimpleText(), "0 to download, = 0K");
    EXPECT_TRUE(form->ButtonInstall->Enabled());
}

TEST_F(Download, AFileThatCannotBeWrittenEndsItsDownloadAndLeavesNoTrace) {
    ServePage({{"big.zip", 1}});
    server.Serve(kArchives + "big.zip", RandomBytes(512 * 1024));
    WriteTestFile(programFolder + "/big.zip", "older");
    TFormPLVersionChecker* form = Connected();

    // A disk that is full after 64 KiB of this file.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the file size limit raises SIGXFSZ, which would end the process. Ignored, it
    // lets the write fail with an error that the download can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. It holds for each file
    // the process writes, which is why the older copy is written first.
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    DownloadAll(form, 1);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler comes back after the limit; the other way round, a write in between could still
    // end the process.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(user.Texts(),
              QStringList{QStringLiteral("error no. %1 reported").arg(httperrWriteFailed)});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(ReadTestFile(programFolder + "/big.zip"), "older");
    EXPECT_EQ(FolderContent(), QStringList{"big.zip"});
    EXPECT_EQ(States(form), QStringList{"big.zip grayed"});
}

TEST_F(Download, AFullDiskFailsThatArchiveOnceAndTheOthersOfTheRunArrive) {
    struct Case {
        const char* what;
        std::function<void(TestHttpServer&)> serveBig;
    } cases[] = {
        {"an answer with a length beyond the free space",
         [](TestHttpServer& s) { s.Serve(kArchives + "big.zip", RandomBytes(2 * 1024 * 1024)); }},
        {"an answer without a length that never ends",
         [](TestHttpServer& s) { s.ServeEndless(kArchives + "big.zip"); }},
    };
    const QString small = root + "/small";
    // One disk of 512 KiB serves both cases, so whatever the first leaves behind would count
    // against the second.
    const SmallFileSystem disk(small, "512k");
    if (!disk.Mounted())
        GTEST_SKIP() << "no small file system can be mounted here";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServePage({{"big.zip", 1}, {"small.zip", 1}});
        c.serveBig(server);
        server.Serve(kArchives + "small.zip", "small");
        WriteTestFile(small + "/big.zip", "older big");
        // Taken with the older copy already in place, as that copy must still be there at the end.
        const uint64_t before = disk.FreeBlocks();
        TFormPLVersionChecker* form = Connected();
        form->download_folder = small + "/";
        DownloadAll(form, 2);
        PumpFor(200); // further data of the failed archive would open further boxes

        EXPECT_EQ(Texts(),
                  QStringList{QStringLiteral("error no. %1 reported").arg(httperrWriteFailed)});
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        EXPECT_EQ(States(form), (QStringList{"big.zip grayed", "small.zip ticked"}));
        EXPECT_EQ(form->successfully_downloaded, 1);
        EXPECT_EQ(ReadTestFile(small + "/big.zip"), "older big");
        EXPECT_EQ(ReadTestFile(small + "/small.zip"), "small");
        EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{"big.zip", "small.zip"}));
        // Clean empties the program folder but not this disk, so the arrived archive is removed
        // here before the free space is compared.
        QFile::remove(small + "/small.zip");
        // A deleted file that is still open holds its blocks without appearing in the folder.
        // Equal free space shows that the failed download's file was closed as well.
        EXPECT_EQ(disk.FreeBlocks(), before);
        Clean();
    }
}

TEST_F(Download, MoreArchivesThanTheDescriptorsAllowAllArriveAsIfStartedAtOnce) {
    constexpr int kBudget = 3;
    // More receiving files than the reserve and the budget hold: started at once, they fail.
    constexpr int kCount = int(kDescriptorReserve) + kBudget * int(kDescriptorsPerDownload) + 16;
    // With a budget of one, the failure's box holds the only running download's end.
    struct Case {
        const char* what;
        int budget;
        bool firstFails;
        QStringList texts;
        QString status;
    } cases[] = {
        {"all arrive", kBudget, false, {kInstallHint}, "0 to download, = 0K"},
        {"the first fails", 1, true, {"error no. 404 reported"}, "1 to download, = 1K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<Archive> archives;
        QStringList names;
        for (int i = 0; i < kCount; ++i) {
            // Three digits with leading zeros, as in a007.zip, make the alphabetical order of the
            // folder the same as the order of the queue.
            names << QStringLiteral("a%1.zip").arg(i, 3, 10, QChar(u'0'));
            archives.push_back({names.last(), 1});
            server.Serve(kArchives + names.last(), "body of " + names.last().toLatin1());
        }
        if (c.firstFails)
            server.Serve(kArchives + names.first(), "gone", 404);
        ServePage(archives);
        TFormPLVersionChecker* form = Connected();
        // The second case would otherwise count the requests of the first as its own.
        const qsizetype earlier = ArchiveRequests().size();
        const auto requests = [&] { return ArchiveRequests().size() - earlier; };
        // The later archives start while the failure's box waits for the user.
        qsizetype requestsWhileBoxOpen = 0;
        user.WhileOpen([&](const TMessageBoxRequest& box) {
            if (box.type != mtWarning)
                return;
            // With a budget of one, the other archives can start only if the failed one gives up
            // its place before its box is answered. The wait inside the box checks that.
            PumpUntil([&] { return requests() == kCount; });
            requestsWhileBoxOpen = requests();
        });
        {
            // Set after Connect, so the descriptors of the open window are counted as in use. The
            // block ends the lowered limit before the files are read back.
            const SoftOpenFileLimit limit(LimitForDownloadBudget(c.budget));
            ASSERT_TRUE(limit.Set());
            DownloadAll(form, kCount);
        }
        user.WhileOpen({});

        EXPECT_EQ(Texts(), c.texts);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        EXPECT_EQ(requests(), kCount);
        // The first case opens no warning box, so its hook leaves the count at 0.
        EXPECT_EQ(requestsWhileBoxOpen, c.firstFails ? kCount : 0);
        QStringList expectedStates;
        QStringList wrongBodies;
        for (const QString& name : names) {
            const bool failed = c.firstFails && name == names.first();
            expectedStates << name + (failed ? " grayed" : " ticked");
            if (!failed && ReadTestFile(programFolder + "/" + name) != "body of " + name.toLatin1())
                wrongBodies << name;
        }
        EXPECT_EQ(wrongBodies, QStringList{});
        EXPECT_EQ(States(form), expectedStates);
        EXPECT_EQ(FolderContent(), c.firstFails ? names.mid(1) : names);
        EXPECT_EQ(form->StatusBar1->SimpleText(), c.status);
        EXPECT_EQ(form->ButtonInstall->Enabled(), !c.firstFails);
        EXPECT_EQ(Screen->Cursor(), c.firstFails ? crHourGlass : crDefault);
        Clean();
    }
}

TEST_F(Download, AReceivingFileThatCannotBeMadeStopsTheLaterStartsWithOneApplicationError) {
    // A read-only folder fails the first start; a folder with room for three files fails the
    // fourth, which starts only once an earlier archive has ended.
    struct Case {
        const char* what;
        // With four inodes, the root folder of the disk takes one and three files fit. The fourth
        // archive, d.zip, is the one that can't be created.
        SmallFileSystem::Options options;
        QStringList fetched;
    } cases[] = {
        {"at the first start", {.readOnly = true}, {}},
        {"in a deferred start", {.inodes = 4}, {"a.zip", "b.zip", "c.zip"}},
    };
    const QStringList names = {"a.zip", "b.zip", "c.zip", "d.zip", "e.zip", "f.zip"};
    // Two archives start within the click; the third and fourth wait for an earlier one to end, so
    // the failure at d.zip falls into a deferred start.
    constexpr int kBudget = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root + "/small";
        const SmallFileSystem disk(folder, "256k", c.options);
        if (!disk.Mounted())
            GTEST_SKIP() << "no small file system can be mounted here";
        QList<Archive> archives;
        for (const QString& name : names) {
            archives.push_back({name, 1});
            server.Serve(kArchives + name, name.toLatin1());
        }
        ServePage(archives);
        TFormPLVersionChecker* form = Connected();
        form->download_folder = folder + "/";
        const qsizetype earlier = ArchiveRequests().size();
        {
            const SoftOpenFileLimit limit(LimitForDownloadBudget(kBudget));
            ASSERT_TRUE(limit.Set());
            form->ButtonDownload->Click();
            // Waits for the error instead of using DownloadAll, because the archives after the
            // failure don't start and so don't end.
            EXPECT_TRUE(PumpUntil([&] { return !errors.isEmpty(); }));
            // Time for a second error or a further start to show itself; neither may happen.
            PumpFor(200);
        }

        ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
        // The archive after the fetched ones is the one that failed: index 0 is a.zip in the first
        // case, index 3 is d.zip in the second.
        const QString failed = folder + "/" + names[c.fetched.size()];
        EXPECT_TRUE(errors.first().startsWith("Cannot create file \"" + failed + "\""))
            << errors.first().toStdString();
        QStringList fetched;
        for (const QString& line : ArchiveRequests().mid(earlier))
            fetched << line.section(' ', 1, 1).section('/', -1);
        // Downloads that run side by side may reach the server in either order.
        fetched.sort();
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.fetched);
        EXPECT_TRUE(Texts().isEmpty());
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        EXPECT_FALSE(form->ButtonDownload->Enabled());
        EXPECT_FALSE(form->ButtonInstall->Enabled());
        // Clean leaves this list alone, and the next case expects exactly one error of its own.
        errors.clear();
        Clean();
    }
}

TEST_F(Download, ASecondConnectAfterAFailedRunCountsOnlyItsOwnArchives) {
    ServePage({{"a.zip", 1}, {"b.zip", 1}});
    server.Serve(kArchives + "a.zip", "a");
    server.Serve(kArchives + "b.zip", "missing", 404);
    TFormPLVersionChecker* form = Connected();
    DownloadAll(form, 2);
    ASSERT_EQ(user.Texts(), QStringList{"error no. 404 reported"});

    server.Serve(kArchives + "b.zip", "b");
    form->ButtonConnect->Click();
    // Connecting again must neither repeat the old failure's box nor count the old run's success
    // towards Install.
    PumpFor(100);
    EXPECT_EQ(user.Texts(), QStringList{"error no. 404 reported"});
    EXPECT_FALSE(form->ButtonInstall->Enabled());

    form->ButtonDownload->Click();
    // Waits for the second box instead of using DownloadAll, whose count would include the first
    // run's warning, as no Clean came between.
    ASSERT_TRUE(PumpUntil([&] { return user.Boxes().size() == 2; }));
    PumpFor(50);
    EXPECT_EQ(user.Texts(), (QStringList{"error no. 404 reported", kInstallHint}));
    EXPECT_EQ(States(form), (QStringList{"a.zip ticked", "b.zip ticked"}));
    EXPECT_TRUE(form->ButtonInstall->Enabled());
}

TEST_F(Download, CloseWhileABoxOfDownloadDoneIsOpen) {
    ServePage({{"a.zip", 1}, {"b.zip", 1}});
    server.Serve(kArchives + "a.zip", "missing", 404);
    // The second archive is still being received when the box opens, so Close meets both a
    // download that has failed and one that is running.
    server.ServeStallAfter(kArchives + "b.zip", "part of b");
    WriteTestFile(programFolder + "/b.zip", "older b");
    TFormPLVersionChecker* form = Connected();
    // Presses Close from within the box, so the handler that opened the box returns to a queue
    // that has been emptied meanwhile.
    user.WhileOpen([&](const TMessageBoxRequest&) {
        form->ButtonClose->Click();
        PumpFor(50);
    });
    form->ButtonDownload->Click();
    ASSERT_TRUE(PumpUntil([&] { return !user.Boxes().isEmpty(); }));
    PumpFor(100);
    // The handler went on after its box with a client that Close had already let go.
    EXPECT_EQ(user.Texts(), QStringList{"error no. 404 reported"});
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_EQ(ReadTestFile(programFolder + "/b.zip"), "older b");
    EXPECT_EQ(FolderContent(), QStringList{"b.zip"});
}

TEST_F(Download, CloseWhileDownloadsRunReportsNothingAndKeepsTheOldCopies) {
    ServePage({{"a.zip", 1}, {"b.zip", 1}});
    // One archive has sent part of its body and the other no answer at all, so Close has to end
    // both kinds of unfinished download.
    server.ServeStallAfter(kArchives + "a.zip", QByteArray(5000, 'a'));
    server.ServeStall(kArchives + "b.zip");
    WriteTestFile(programFolder + "/a.zip", "older a");
    TFormPLVersionChecker* form = Connected();
    form->ButtonDownload->Click();
    // Close must come after both requests have reached the server, or it would meet downloads that
    // have not begun.
    ASSERT_TRUE(PumpUntil([&] { return ArchiveRequests().size() == 2; }));
    PumpFor(50);
    form->ButtonClose->Click();
    PumpFor(100);
    EXPECT_TRUE(user.Boxes().isEmpty());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ReadTestFile(programFolder + "/a.zip"), "older a");
    EXPECT_EQ(FolderContent(), QStringList{"a.zip"});
}

TEST(DownloadNames, PlainFileNames) {
    // Only the whole names "." and ".." are refused, so "..zip" passes. Backslash, colon and
    // wildcards are refused although a Linux file name may contain them.
    struct Case {
        QString name;
        bool plain;
    } cases[] = {{"tools.zip", true},
                 {"a b.zip", true},
                 {"..zip", true},
                 {"", false},
                 {".", false},
                 {"..", false},
                 {"a/b", false},
                 {"a\\b", false},
                 {"c:x.zip", false},
                 {"/abs.zip", false},
                 {QString("a") + QChar(0), false},
                 {"*", false},
                 {"what?.zip", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name.toStdString();
}

} // namespace
