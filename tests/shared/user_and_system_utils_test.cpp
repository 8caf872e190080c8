/*
 * Checks the digit test, the lookup of the documents and settings folders, and the system values
 * gathered at start-up. The folder tests steer the lookup through HOME and XDG_CONFIG_HOME, which
 * the fixture points into a temporary folder, so the real user's directories play no part. The
 * settings folder is derived from the documents folder, and the file in it names the folder to
 * use. If the documents folder cannot be found, the lookups built on it raise the same error.
 */
#include "platform/rtl/SysUtils.h"
#include "shared/WinGenOk.h"
#include "shared/user_and_system_utils.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(IsDigit, OnlyTheTenAsciiDigits) {
    // '/' and ':' are the direct neighbours of '0' and '9' in ASCII. U+0663 and U+FF13 are digits
    // to Unicode, so QChar::isDigit would accept them.
    const std::vector<std::pair<char16_t, bool>> cases = {
        {u'0', true},       {u'9', true},       {u'5', true},   {u'a', false}, {u' ', false},
        {u'\u0663', false}, {u'\uFF13', false}, {u'\0', false}, {u'/', false}, {u':', false},
    };
    for (const auto& [c, digit] : cases)
        EXPECT_EQ(IsDigit(QChar(c)), digit) << int(c);
}

// A home folder of its own, with the user's directories as the test writes them.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        home = temp.path() + "/home";
        // The home folder must really exist, since a missing one makes the lookups raise.
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    }
    QTemporaryDir temp;
    QString home;
};

TEST_F(UserFolders, SettingsFolderAndFileLieUnderTheDocumentsFolder) {
    EXPECT_EQ(MyDocumentsFolder(), home + "/Documents");
    EXPECT_EQ(DefaultSettingsFolder(), home + "/Documents/pelloran5");
    EXPECT_EQ(SettingsFolderFile(), home + "/Documents/pelloran5/settings_folder.txt");
    // A documents folder that ends with a delimiter (here the root) gets no second one.
    WriteTestFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(MyDocumentsFolder(), home);
    // XDG_CONFIG_HOME still points to the file written above, so its "$HOME/" now resolves to the
    // root.
    qputenv("HOME", "/");
    // The root keeps its delimiter, and the paths below must not turn into "//pelloran5".
    ASSERT_EQ(MyDocumentsFolder(), "/");
    EXPECT_EQ(DefaultSettingsFolder(), "/pelloran5");
    EXPECT_EQ(SettingsFolderFile(), "/pelloran5/settings_folder.txt");
}

TEST_F(UserFolders, ReadSettingsFolderGivesTheFolderValueAsWritten) {
    const QString file = home + "/Documents/pelloran5/settings_folder.txt";
    QString folder = "stale";
    ReadSettingsFolder(folder);
    EXPECT_EQ(folder, ""); // no file

    // Section and key match in any letter case. The value is handed over untouched, with its
    // trailing delimiter and without a check that the folder exists.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"[Settings]\r\nfolder=/data/Texts/Suite\r\n", "/data/Texts/Suite"},
        {"[settings]\nFOLDER=/data/Texts/Suite/\n", "/data/Texts/Suite/"},
        {"[Settings]\nfolder=\n", ""},
        {"[Other]\nfolder=/x\n", ""},
        {"", ""},
    };
    for (const auto& [content, expected] : cases) {
        WriteTestFile(file, content);
        // The old text is put back each round, so an empty result proves that the variable was
        // overwritten and not just left alone.
        folder = "stale";
        ReadSettingsFolder(folder);
        EXPECT_EQ(folder, expected) << content.constData();
    }
    // Reading the setting must not create the folder it names.
    EXPECT_FALSE(QFileInfo::exists("/data/Texts/Suite"));
}

TEST_F(UserFolders, ASettingsFolderFileThatIsNoRegularFileGivesTheEmptyText) {
    // A special file counts as no setting: the result is empty and no error is raised, unlike the
    // loading of a string list.
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, home + "/Documents/pelloran5/settings_folder.txt");
        const TimeLimit limit(std::string("reading a settings-folder file that is a ") +
                              SpecialFileName(kind));
        QString folder = "stale";
        ReadSettingsFolder(folder);
        EXPECT_EQ(folder, "");
    }
}

TEST_F(UserFolders, WithoutADocumentsFolderEveryLookupRaises) {
    // The path lies inside the temporary folder but was not created.
    qputenv("HOME", (temp.path() + "/gone").toLocal8Bit());
    const QString message = "Couldn't find My Documents folder location.";
    for (const auto& lookup : std::vector<std::function<void()>>{[] { MyDocumentsFolder(); },
                                                                 [] { DefaultSettingsFolder(); },
                                                                 [] { SettingsFolderFile(); },
                                                                 [] {
                                                                     QString folder;
                                                                     ReadSettingsFolder(folder);
                                                                 }}) {
        try {
            lookup();
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), message);
        }
    }
    QString folder = "stale";
    EXPECT_THROW(ReadSettingsFolder(folder), Exception);
    // The variable is emptied even though the call raises, so the caller is not left with an
    // outdated folder.
    EXPECT_EQ(folder, "");
}

TEST(WinGenOk, StartUpSetsTheBooleanTextsAndReadsTheSystem) {
    // Other texts are set first to show that the start-up replaces both lists rather than adding
    // to them.
    TrueBoolStrs = QStringList{"1", "on", "yes"};
    FalseBoolStrs = QStringList{"0"};
    WinGenOk_Initialization();
    EXPECT_EQ(TrueBoolStrs, (QStringList{"Yes", "true"}));
    EXPECT_EQ(FalseBoolStrs, (QStringList{"No", "false"}));
    EXPECT_GT(SystemValues().systemInfo.processors, 0);
    EXPECT_GE(SystemValues().systemInfo.pageSize, 4096);
    EXPECT_FALSE(SystemValues().osVersion.kernelVersion.isEmpty());
    EXPECT_FALSE(SystemValues().formats.decimalSeparator.isNull());
    WinGenOk_Finalization();
    // The finalization clears the gathered values, so they are valid only between the two calls.
    EXPECT_EQ(SystemValues().systemInfo.processors, 0);
}

} // namespace
