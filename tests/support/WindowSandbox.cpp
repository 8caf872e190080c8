/*
 * Points the environment, the command line and the default locale at one temporary folder before
 * each test, then starts the application. Settings that live outside the fixture object are reset
 * in TearDown, since they would otherwise carry over into the next test. The remaining methods let
 * a test write its input files or create the window in between.
 */
#include "tests/support/WindowSandbox.h"

#include "platform/crash/CrashHandler.h"
#include "platform/net/RemoteAccess.h"
#include "platform/net/WinInet.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QLocale>

namespace {

const QByteArray kInternetSettingsKey =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n";

} // namespace

void WindowSandbox::SetUp() {
    // A failed assertion leaves SetUp here, before paths under an invalid temporary folder reach
    // the environment.
    ASSERT_TRUE(temp.isValid());
    QDir().mkpath(home);
    QDir().mkpath(programFolder);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
    qputenv("PELLORAN_REGISTRY", registry.toLocal8Bit());
    qunsetenv("http_proxy");
    qunsetenv("PELLORAN_DEVELOPER_TEXT");
    QLocale::setDefault(QLocale::c());
    SetArguments({});
    Application->Initialize();
}

void WindowSandbox::TearDown() {
    Application->DestroyComponents();
    // DestroyComponents has freed the window, so the global pointer must not outlive it.
    FormPLVersionChecker = nullptr;
    SetExceptionHandler({});
    SetRoutingTableFiles({}, {});
    SetLibrarySource({});
    SetCommandLine({});
    qunsetenv("PELLORAN_DEVELOPER_TEXT");
    ExitCode = 0;
}

TFormPLVersionChecker* WindowSandbox::Create() {
    Application->CreateForm(FormPLVersionChecker);
    return FormPLVersionChecker;
}

void WindowSandbox::SetArguments(const QStringList& arguments) {
    // The program's path takes the first place, as in argv, so an empty argument list still gives
    // a list of one.
    SetCommandLine(QStringList{program} + arguments);
}

void WindowSandbox::WriteSettingsFolderFile(const QByteArray& content) {
    WriteTestFile(home + "/Documents/pelloran5/settings_folder.txt", content);
}

void WindowSandbox::NameOtherFolder(const QString& folder) {
    WriteSettingsFolderFile("[Settings]\r\nfolder=" + folder.toLocal8Bit() + "\r\n");
}

void WindowSandbox::WriteInternetSettings(const QByteArray& valueLines) {
    WriteTestFile(registry, "Windows Registry Editor Version 5.00\r\n\r\n" + kInternetSettingsKey +
                                valueLines);
    ForgetRegistryReads(); // the file changed within the run
}
