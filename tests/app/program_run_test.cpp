// The built program, run as the user runs it: copied into a program folder of its own, started
// against the test server, ended by the system's request to end it.
#include "platform/rtl/SysUtils.h"
#include "tests/support/PeFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

#include <csignal>

// A program folder with a copy of the built program, and a home of its own.
struct ProgramRun {
    QTemporaryDir temp;
    QString root = QFileInfo(temp.path()).canonicalFilePath();
    QString home = root + "/home";
    QString programFolder = root + "/Pelloran Tools";
    QString program = programFolder + "/Pelloran_version_check";
    QProcess process;

    ProgramRun() {
        QDir().mkpath(programFolder);
        EXPECT_TRUE(QFile::copy(PELLORAN_BINARY_DIR "/app/Pelloran_version_check", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // HOME, the XDG folders and the registry file in the temporary folder; no main program key.
    void Start(const QString& serverHost, const QStringList& arguments) {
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
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("PELLORAN_REGISTRY", root + "/registry.reg");
        environment.insert("PELLORAN_SERVER_HOST", serverHost);
        environment.insert("PELLORAN_TRUSTED_KEY", root + "/no-key.pub");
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
