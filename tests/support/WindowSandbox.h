#pragma once
// The one sandbox of the window's tests: a user of their own, with home, XDG folders, a
// registry file and the program's folder in a temporary folder, the program's command line,
// and the application started before each test and emptied after it.

#include "app/pelloran_version_checkerU_new.h"
#include "tests/support/RecordingPresenter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class WindowSandbox : public ::testing::Test {
protected:
    void SetUp() override;
    // Frees the window and every component, and takes back every stand-in a test put in.
    void TearDown() override;

    // Creates the window as the program's main block does.
    TFormPLVersionChecker* Create();
    // The program's command line: the program in its folder, then the arguments.
    void SetArguments(const QStringList& arguments);
    // The settings-folder file, whole.
    void WriteSettingsFolderFile(const QByteArray& content);
    // The settings-folder file naming this "other" folder.
    void NameOtherFolder(const QString& folder);
    // The registry file with the Internet settings key holding these value lines (CR LF each).
    void WriteInternetSettings(const QByteArray& valueLines);

    // Stands in for the user at every box.
    RecordingPresenter user;
    QTemporaryDir temp;
    QString root = temp.path();
    QString home = root + "/home";
    // With a blank in its name, as the suite's folder usually has.
    QString programFolder = root + "/Pelloran Tools";
    QString program = programFolder + "/Pelloran_version_check";
    QString registry = root + "/registry.reg";
};
