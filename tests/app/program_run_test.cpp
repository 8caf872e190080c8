// The built program, run as the user runs it: copied into a program folder of its own, started
// against the test server, ended by the system's request to end it.
#include "platform/rtl/Descriptors.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/FuseFileSystem.h"
#include "tests/support/MinisignFixtures.h"
#include "tests/support/PeFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A program folder with a copy of the built program, and a home of its own.
struct ProgramRun {
    QTemporaryDir temp;
    QString root = QFileInfo(temp.path()).canonicalFilePath();
    QString home = root + "/home";
    QString programFolder = root + "/Pelloran Tools";
    QString program = programFolder + "/Pelloran_version_check";
    // The main program's trusted key; none by default.
    QString trustedKey = root + "/no-key.pub";
    QProcess process;

    ProgramRun() {
        QDir().mkpath(programFolder);
        EXPECT_TRUE(QFile::copy(PELLORAN_BINARY_DIR "/app/Pelloran_version_check", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // HOME, the XDG folders and the registry file in the temporary folder; no main program key.
    // Offscreen, or on the X display given.
    void Start(const QString& serverHost, const QStringList& arguments,
               const QString& display = QString()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "PELLORAN_DEVELOPER_TEXT"})
            environment.remove(name);
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CACHE_HOME", home + "/.cache");
        environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
        QDir().mkpath(root + "/runtime");
        QFile::setPermissions(root + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty()) {
            environment.insert("DISPLAY", display);
            // The X keyboard library hands strndup a name without its terminator, which a
            // sanitizer's strict string checks take for an overflow of ours.
            if (environment.contains("ASAN_OPTIONS"))
                environment.insert("ASAN_OPTIONS",
                                   environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        }
        environment.insert("PELLORAN_REGISTRY", root + "/registry.reg");
        environment.insert("PELLORAN_SERVER_HOST", serverHost);
        environment.insert("PELLORAN_TRUSTED_KEY", trustedKey);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
};

QString Sum12(const QByteArray& bytes) {
    uint64_t sum = 0;
    for (const char c : bytes)
        sum += uint8_t(c);
    return QString::number(sum, 16).toUpper().rightJustified(12, u'0');
}

TEST(BuiltProgram, WithSlashLogItWritesTheCheckLogThatThePageCallsFor) {
    ProgramRun run;
    TestHttpServer server;
    const QString programFolder = run.programFolder;
    const QString otherFolder = run.root + "/other";

    const QByteArray alpha =
        ReadTestFile(BuildVersionedPe(programFolder, "Alpha.exe", "5,0,0,334", PeKind::Exe));
    const QByteArray readme = "an older read-me";
    WriteTestFile(otherFolder + "/readme.txt", readme);
    WriteTestFile(programFolder + "/PL5Occasional.dll", "occasional");
    server.Serve("/downloads/version5/pelloran_versions.htm",
                 VersionsPageHtml({{"tools.zip", "1,500 K"}, {"docs.zip", "12 K"}},
                                  {{"readme.txt", "docs.zip", "Read me", "", "20", "FF"},
                                   {"PL5Occasional.dll", "tools.zip", "", "5.0.0.9", "1", "0"},
                                   {"beta.dll", "tools.zip", "Library", "5.0.0.2", "2,048", "1A"},
                                   {"Alpha.exe", "tools.zip", "Main", "5.0.0.334",
                                    GroupedDigits(alpha.size()), ByteSumHex(alpha)}}));
    WriteTestFile(run.home + "/Documents/pelloran5/settings_folder.txt",
                  "[Settings]\r\nfolder=" + otherFolder.toLocal8Bit() + "\r\n");
    // The proxy switch on, naming the test server: the connection check passes on any machine.
    WriteTestFile(
        run.root + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
            server.HostAndPort().toLatin1() + "\"\r\n");
    run.Start(server.HostAndPort(), {"/log"});

    // One line per judged file, in table order; the occasional library is never judged.
    const QString log = programFolder + "/Pelloran_version_check.log";
    const QString expected =
        "  OK " + programFolder + "/Alpha.exe 5.0.0.334 5.0.0.334 " +
        QString::number(alpha.size()) + " " + ByteSumHex(alpha) + " = " + Sum12(alpha) + "\r\n" +
        programFolder + "/beta.dll not found\r\n" + "***** " + otherFolder +
        "/readme.txt   20 FF --DIFFERENT CHECKSUMS-- " + Sum12(readme) + "\r\n";
    const bool complete = PumpUntil(
        [&] {
            return ReadTestFile(log).count('\n') >= 3 ||
                   run.process.state() == QProcess::NotRunning;
        },
        30000);
    EXPECT_TRUE(complete);
    EXPECT_EQ(server.RequestCount(), 1);

    // SIGTERM: the program closes its window as on the system's close command and ends
    // normally, through the window's destruction and the units' exit work.
    run.process.terminate();
    ASSERT_TRUE(run.process.waitForFinished(15000)) << "the program did not end";
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(ReadTestFile(log)), expected);
    // The download list exists for the run but is never filled, so nothing is saved at exit.
    EXPECT_FALSE(QFile::exists(programFolder + "/downloaded_media_files.txt"));
}

TEST(BuiltProgram, SlashLogCountsOnlyAsTheFirstArgumentTheUserGave) {
    // The toolkit takes its own options out of the command line: "/log" behind them is the
    // second or third argument as the user gave it, and turns on nothing.
    for (const QStringList& arguments :
         {QStringList{"-reverse", "/log"}, QStringList{"-platform", "offscreen", "/log"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ProgramRun run;
        TestHttpServer server;
        WriteTestFile(run.home + "/Documents/pelloran5/settings_folder.txt",
                      "[Settings]\r\nfolder=" + run.programFolder.toLocal8Bit() + "\r\n");
        WriteTestFile(run.programFolder + "/readme.txt", "read me");
        server.Serve("/downloads/version5/pelloran_versions.htm",
                     VersionsPageHtml({{"docs.zip", "12 K"}},
                                      {{"readme.txt", "docs.zip", "Read me", "", "7", "0"}}));
        WriteTestFile(run.root + "/registry.reg",
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                      "Internet Settings]\r\n\"ProxyEnable\"=dword:00000001\r\n"
                      "\"ProxyServer\"=\"" +
                          server.HostAndPort().toLatin1() + "\"\r\n");
        run.Start(server.HostAndPort(), arguments);
        // Connect runs to its end before the program ends, so a line would be written by then.
        EXPECT_TRUE(PumpUntil(
            [&] {
                return server.RequestCount() == 1 || run.process.state() == QProcess::NotRunning;
            },
            30000));
        run.process.terminate();
        // The server answers from this process's event loop meanwhile.
        ASSERT_TRUE(PumpUntil([&] { return run.process.state() == QProcess::NotRunning; }, 30000))
            << "the program did not end";
        EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
        EXPECT_EQ(server.RequestCount(), 1);
        EXPECT_FALSE(QFile::exists(run.programFolder + "/Pelloran_version_check.log"));
    }
}

// A virtual X display of its own, for a test that clicks the window's buttons.
struct VirtualDisplay {
    QProcess server;
    QString name;

    // Display numbers of this process's own, a few for each process id: several tests start
    // and end their displays at once, and a number that another test's server is giving up
    // could be taken and then lose its socket to that server's clean-up.
    static constexpr int kFirstDisplay = 100;
    static constexpr int kAttempts = 3;
    static constexpr int kProcessSlots = 20000;

    VirtualDisplay() {
        // Now and then a server names a display that does not take clients: another is started.
        const int first = kFirstDisplay + int(::getpid() % kProcessSlots) * kAttempts;
        for (int attempt = 0; attempt < kAttempts && name.isEmpty(); ++attempt) {
            Start(first + attempt);
            if (!name.isEmpty() && Xdotool({"getdisplaygeometry"}).isEmpty()) {
                Stop();
                name.clear();
            }
        }
    }
    ~VirtualDisplay() { Stop(); }
    void Start(int display) {
        // The server writes the display's number to its standard output once it takes clients.
        server.start("Xvfb", {":" + QString::number(display), "-displayfd", "1", "-screen", "0",
                              "1024x768x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(10000))
            return;
        PumpUntil([&] { return server.canReadLine() || server.state() != QProcess::Running; },
                  15000);
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty())
            name = ":" + QString::fromLatin1(number);
    }
    void Stop() {
        server.terminate();
        server.waitForFinished(5000);
    }
    // Runs xdotool on this display; its output.
    QString Xdotool(const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        tool.waitForFinished(15000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }
};

// The built program on a display of its own, where the user's clicks and keys come from
// xdotool; the page and the archives come from the test server, through it as the proxy.
class ProgramOnDisplay : public ::testing::Test {
protected:
    // The middles of the buttons, in the window's design layout.
    struct TPlace {
        const char* x;
        const char* y;
    };
    static constexpr TPlace kDownloadButton{"542", "277"};
    static constexpr TPlace kInstallButton{"542", "314"};
    static constexpr TPlace kCloseButton{"542", "351"};

    void SetUp() override {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed (tools/setup installs them)";
        display = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display->name.isEmpty()) << "Xvfb did not start";
        WriteTestFile(run.root + "/registry.reg",
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                      "Settings]\r\n\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                          server.HostAndPort().toLatin1() + "\"\r\n");
    }

    // Starts the program on the display and waits until its window shows a fetched page.
    void StartAndWaitForThePage() {
        const int requestsBefore = server.RequestCount();
        run.Start(server.HostAndPort(), {}, display->name);
        window = WindowNamed("Pelloran Tools Update Checker");
        ASSERT_FALSE(window.isEmpty()) << run.process.readAllStandardError().toStdString();
        ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() > requestsBefore; }, 30000));
        PumpFor(500);
    }
    // The first window with this caption; empty when none shows within 20 s.
    QString WindowNamed(const QString& caption) {
        QString found;
        PumpUntil(
            [&] {
                found = display->Xdotool({"search", "--name", caption}).split('\n').first();
                return !found.isEmpty();
            },
            20000);
        return found;
    }
    // Presses the default button of the box with this caption.
    void AnswerBox(const QString& caption) {
        const QString box = WindowNamed(caption);
        ASSERT_FALSE(box.isEmpty()) << "no box " << caption.toStdString();
        display->Xdotool({"windowfocus", "--sync", box});
        display->Xdotool({"key", "Return"});
    }
    void Click(TPlace place) {
        display->Xdotool({"mousemove", "--window", window, place.x, place.y, "click", "1"});
    }

    std::unique_ptr<VirtualDisplay> display;
    ProgramRun run;
    TestHttpServer server;
    QString window;
};

TEST_F(ProgramOnDisplay, DownloadFetchesEveryQueuedArchiveIntoTheProgramFolder) {
    QByteArray tools(300 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < tools.size(); ++i)
        tools[i] = char((i * 7919) >> 3);
    const QByteArray docs = "the documents' archive";
    server.Serve("/downloads/version5/pelloran_versions.htm",
                 VersionsPageHtml({{"tools.zip", "301 K"}, {"docs.zip", "1 K"}},
                                  {{"Alpha.exe", "tools.zip", "Main", "5.0.0.1", "10", "1"},
                                   {"readme.txt", "docs.zip", "Read me", "", "20", "FF"}}));
    server.Serve("/downloads/version5/tools.zip", tools);
    server.Serve("/downloads/version5/docs.zip", docs);
    WriteTestFile(run.programFolder + "/docs.zip", "an older copy");
    QDir().mkpath(run.home + "/Documents");
    // Once the page is in and the window is shown, the user presses Download.
    StartAndWaitForThePage();
    Click(kDownloadButton);

    EXPECT_TRUE(PumpUntil(
        [&] {
            return ReadTestFile(run.programFolder + "/tools.zip") == tools &&
                   ReadTestFile(run.programFolder + "/docs.zip") == docs;
        },
        30000))
        << server.RequestLines().join("; ").toStdString();
    QStringList requests = server.RequestLines().mid(1);
    requests.sort();
    EXPECT_EQ(requests, (QStringList{"GET http://" + server.HostAndPort() +
                                         "/downloads/version5/docs.zip HTTP/1.0",
                                     "GET http://" + server.HostAndPort() +
                                         "/downloads/version5/tools.zip HTTP/1.0"}));
    PumpFor(200);
    EXPECT_EQ(QDir(run.programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Pelloran_version_check", "docs.zip", "tools.zip"}));

    // The install hint's box is open: the first request to end closes the window, a second
    // one ends the program at once.
    run.process.terminate();
    if (!run.process.waitForFinished(5000)) {
        run.process.terminate();
        run.process.waitForFinished(10000);
    }
    EXPECT_EQ(run.process.state(), QProcess::NotRunning);
}

TEST_F(ProgramOnDisplay, MoreArchivesThanTheDesktopsOpenFileLimitAllArrive) {
    // The desktop's usual limit, soft and hard, for the program alone; this process serves
    // every request at once and needs more.
    constexpr rlim_t kDesktopLimit = 1024;
    constexpr int kArchives = 1100;
    constexpr rlim_t kServerNeeds = 4096;
    RaiseOpenFileLimit();
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < kServerNeeds)
        GTEST_SKIP() << "the test's server needs " << kServerNeeds << " open files";
    run.process.setChildProcessModifier([] {
        const rlimit desktop{kDesktopLimit, kDesktopLimit};
        ::setrlimit(RLIMIT_NOFILE, &desktop);
    });

    QList<PageArchive> archives;
    QList<PageFile> files;
    QStringList names;
    for (int i = 0; i < kArchives; ++i) {
        names << QStringLiteral("a%1.zip").arg(i, 4, 10, QChar(u'0'));
        archives.push_back({names.last(), "1 K"});
        // Not installed: every archive is queued.
        files.push_back({QStringLiteral("f%1.exe").arg(i, 4, 10, QChar(u'0')), names.last(), "",
                         "5.0.0.1", "10", "1"});
        server.Serve("/downloads/version5/" + names.last(), names.last().toLatin1());
    }
    server.Serve("/downloads/version5/pelloran_versions.htm", VersionsPageHtml(archives, files));
    QDir().mkpath(run.home + "/Documents");
    StartAndWaitForThePage();
    Click(kDownloadButton);

    // Shown only once the last archive has arrived.
    AnswerBox("Information");
    QStringList wrong;
    for (const QString& name : names)
        if (ReadTestFile(run.programFolder + "/" + name) != name.toLatin1())
            wrong << name;
    EXPECT_EQ(wrong, QStringList{});
    EXPECT_EQ(server.RequestCount(), kArchives + 1);
    QStringList expected = names;
    expected.prepend("Pelloran_version_check");
    EXPECT_EQ(QDir(run.programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

    run.process.terminate();
    ASSERT_TRUE(PumpUntil([&] { return run.process.state() == QProcess::NotRunning; }, 15000))
        << "the program did not end";
    EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
}

// The files that the process holds open in the folder, by the names the system gives them
// (an unnamed file shows as "/folder/#inode (deleted)").
QStringList OpenFilesIn(qint64 pid, const QString& folder) {
    QStringList open;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Read as the system gives it: Qt would resolve it, which fails for an unnamed file.
        char buffer[PATH_MAX];
        const ssize_t length =
            ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), buffer, sizeof buffer);
        const QString target =
            length > 0 ? QFile::decodeName(QByteArray(buffer, int(length))) : QString();
        if (target.startsWith(folder + u'/'))
            open << target;
    }
    return open;
}

TEST_F(ProgramOnDisplay, KilledWhileArchivesArriveItLeavesOnlyWhatWasThere) {
    server.Serve("/downloads/version5/pelloran_versions.htm",
                 VersionsPageHtml({{"tools.zip", "301 K"}, {"docs.zip", "1 K"}},
                                  {{"Alpha.exe", "tools.zip", "Main", "5.0.0.1", "10", "1"},
                                   {"readme.txt", "docs.zip", "Read me", "", "20", "FF"}}));
    server.ServeStallAfter("/downloads/version5/tools.zip", QByteArray(200 * 1024, 't'));
    server.ServeStallAfter("/downloads/version5/docs.zip", "part of docs");
    WriteTestFile(run.programFolder + "/docs.zip", "an older copy");
    QDir().mkpath(run.home + "/Documents");
    StartAndWaitForThePage();
    const QStringList before =
        QDir(run.programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    Click(kDownloadButton);
    // Both archives are being received: their files are open in the program folder.
    ASSERT_TRUE(PumpUntil(
        [&] { return OpenFilesIn(run.process.processId(), run.programFolder).size() == 2; }, 30000))
        << server.RequestLines().join("; ").toStdString();
    PumpFor(200);

    ::kill(pid_t(run.process.processId()), SIGKILL);
    ASSERT_TRUE(run.process.waitForFinished(10000));
    EXPECT_EQ(QDir(run.programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    EXPECT_EQ(ReadTestFile(run.programFolder + "/docs.zip"), "an older copy");
}

TEST_F(ProgramOnDisplay, KilledOnAFuseProgramFolderItsHiddenFileGoesWithTheNextDownload) {
    // The program folder on a file system without unnamed files, as a network home is.
    const QString source = run.root + "/program-source";
    ASSERT_TRUE(QDir().rename(run.programFolder, source));
    const FuseFileSystem fuse(source, run.programFolder);
    if (!fuse.Mounted())
        GTEST_SKIP() << "no FUSE file system can be mounted here";
    const auto hiddenFiles = [&] {
        return QDir(run.programFolder)
            .entryList({".pelloran-*.tmp"}, QDir::Files | QDir::Hidden | QDir::System);
    };
    const QByteArray docs = "the documents' archive";
    server.Serve("/downloads/version5/pelloran_versions.htm",
                 VersionsPageHtml({{"docs.zip", "1 K"}},
                                  {{"readme.txt", "docs.zip", "Read me", "", "20", "FF"}}));
    server.ServeStallAfter("/downloads/version5/docs.zip", "part of docs");
    QDir().mkpath(run.home + "/Documents");
    StartAndWaitForThePage();
    Click(kDownloadButton);
    ASSERT_TRUE(PumpUntil([&] { return hiddenFiles().size() == 1; }, 30000));
    ::kill(pid_t(run.process.processId()), SIGKILL);
    ASSERT_TRUE(run.process.waitForFinished(10000));
    ASSERT_EQ(hiddenFiles().size(), 1) << "the killed run's partial file";

    server.Serve("/downloads/version5/docs.zip", docs);
    StartAndWaitForThePage();
    Click(kDownloadButton);
    AnswerBox("Information"); // the install hint: the archive is in
    EXPECT_EQ(ReadTestFile(run.programFolder + "/docs.zip"), docs);
    EXPECT_EQ(hiddenFiles(), QStringList{});
    run.process.terminate();
    ASSERT_TRUE(run.process.waitForFinished(15000));
}

// A main program that notes its start, with the words it says, and its signature.
QByteArray MainProgram(const QString& folder, const QString& marker, const QString& words,
                       const MinisignKeyPair& keys) {
    const QString path = folder + "/pelloran.exe";
    const QByteArray script =
        "#!/bin/sh\necho " + words.toLocal8Bit() + " >>\"" + marker.toLocal8Bit() + "\"\n";
    WriteTestFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MinisignSign(path, keys);
    return script;
}

TEST_F(ProgramOnDisplay, AWholeUpdateInstallsAndStartsTheNewMainProgram) {
    const QString otherFolder = run.home + "/Documents/pelloran5"; // the default, made at start
    QDir().mkpath(run.home + "/Documents");
    const QString marker = run.root + "/ran.txt";
    const MinisignKeyPair keys = MakeMinisignKeyPair(run.root, "maker");
    run.trustedKey = keys.publicKeyFile;

    // The new main program and its signature, zipped as the maker does; the suite has an
    // older signed copy installed.
    const QString site = run.root + "/site";
    QDir().mkpath(site);
    const QByteArray newMain = MainProgram(site, marker, "new", keys);
    const QByteArray newSignature = ReadTestFile(site + "/pelloran.exe.minisig");
    const QByteArray readme = "Press Connect, Download, Install.\r\n";
    const QByteArray settings = "[Settings]\r\nshown=1\r\n";
    BuildZip(site + "/main.zip", {{"pelloran.exe", newMain, TZipMember::File, 0755},
                                  {"pelloran.exe.minisig", newSignature}});
    BuildZip(site + "/docs.zip", {{"readme.txt", readme}, {"viewer.ini", settings}});
    MainProgram(run.programFolder, marker, "old", keys);
    const auto row = [](const QString& name, const QString& archive, const QByteArray& bytes) {
        return PageFile{name, archive, "", "", GroupedDigits(bytes.size()), ByteSumHex(bytes)};
    };
    server.Serve("/downloads/version5/pelloran_versions.htm",
                 VersionsPageHtml({{"main.zip", "1 K"}, {"docs.zip", "1 K"}},
                                  {row("pelloran.exe", "main.zip", newMain),
                                   row("pelloran.exe.minisig", "main.zip", newSignature),
                                   row("readme.txt", "docs.zip", readme),
                                   row("viewer.ini", "docs.zip", settings)}));
    server.Serve("/downloads/version5/main.zip", ReadTestFile(site + "/main.zip"));
    server.Serve("/downloads/version5/docs.zip", ReadTestFile(site + "/docs.zip"));
    StartAndWaitForThePage();
    Click(kDownloadButton);
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 3; }, 30000));
    AnswerBox("Information"); // the install hint
    PumpFor(300);
    Click(kInstallButton);
    AnswerBox("Confirm"); // "Install the 2 checked files?"
    // The archives install in the check list's order, docs.zip first: main.zip's signature is
    // the last member written.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return ReadTestFile(otherFolder + "/viewer.ini") == settings &&
                   ReadTestFile(run.programFolder + "/pelloran.exe.minisig") == newSignature;
        },
        30000));
    PumpFor(300);
    EXPECT_EQ(ReadTestFile(run.programFolder + "/pelloran.exe"), newMain);
    EXPECT_EQ(ReadTestFile(run.programFolder + "/pelloran.exe.minisig"), newSignature);
    EXPECT_EQ(ReadTestFile(otherFolder + "/readme.txt"), readme);
    EXPECT_EQ(QFileInfo(run.programFolder + "/pelloran.exe").permissions() & QFile::ExeOwner,
              QFile::ExeOwner);

    Click(kCloseButton); // it reads "Done!" now
    ASSERT_TRUE(run.process.waitForFinished(15000)) << "the program did not end";
    EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return ReadTestFile(marker) == "new\n"; }, 5000))
        << ReadTestFile(marker).toStdString();

    // The next run finds every file up to date.
    run.Start(server.HostAndPort(), {"/log"});
    const QString log = run.programFolder + "/Pelloran_version_check.log";
    EXPECT_TRUE(PumpUntil([&] { return ReadTestFile(log).count('\n') >= 4; }, 30000));
    run.process.terminate();
    ASSERT_TRUE(run.process.waitForFinished(15000));
    const QStringList lines =
        QString::fromLocal8Bit(ReadTestFile(log)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("  OK ")) << line.toStdString();
}

TEST(BuiltProgram, AFatalSignalIsReportedOnStderr) {
    ProgramRun run;
    run.Start("127.0.0.1:9", {});
    // Once the window is up (its Connect meets a closed port and ends), the program waits in
    // its message loop.
    PumpFor(1000);
    ASSERT_EQ(run.process.state(), QProcess::Running);
    ::kill(pid_t(run.process.processId()), SIGSEGV);
    ASSERT_TRUE(run.process.waitForFinished(15000));
    EXPECT_EQ(run.process.exitStatus(), QProcess::CrashExit);
    const QString report = QString::fromLocal8Bit(run.process.readAllStandardError());
    EXPECT_TRUE(report.contains("fatal signal 11")) << report.toStdString();
    EXPECT_TRUE(report.contains("backtrace")) << report.toStdString();
}

} // namespace
