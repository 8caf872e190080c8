/*
 * Checks the lookup of the documents folder and the starting of programs with real folders,
 * environment variables and small shell scripts. The folder tests point HOME at a temporary place
 * before they ask, because environment changes last for the whole process. The start tests judge a
 * program by the file it leaves behind and by whether the call reports a start.
 */
#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellFolders.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ShellFolders, TheDocumentsFolderFollowsTheUsersDirectories) {
    QTemporaryDir temp;
    const QString home = temp.path() + "/home";
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    // Set along with HOME, so that the configuration of the user running the tests cannot affect
    // the answer.
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());

    QString path;
    EXPECT_TRUE(SHGetSpecialFolderPath(CSIDL_PERSONAL, path, false));
    EXPECT_EQ(path, home + "/Documents");
    EXPECT_FALSE(QFileInfo::exists(path)); // named, not made

    // The second lookup must see this new file, so the first answer may not be remembered. $HOME
    // in the entry expands to the temporary home.
    WriteTestFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Texte\"\n");
    EXPECT_TRUE(SHGetSpecialFolderPath(CSIDL_PERSONAL, path, false));
    EXPECT_EQ(path, home + "/Texte");
    // With true as the last argument the folder is created as well as named.
    EXPECT_TRUE(SHGetSpecialFolderPath(CSIDL_PERSONAL, path, true));
    EXPECT_TRUE(QFileInfo(home + "/Texte").isDir());

    // An unsupported folder number fails and also empties the path, which held the Texte folder
    // until now.
    EXPECT_FALSE(SHGetSpecialFolderPath(CSIDL_PERSONAL + 1, path, false));
    EXPECT_EQ(path, "");
}

TEST(ShellFolders, NoHomeFolderMeansNoDocumentsFolder) {
    QTemporaryDir temp;
    // Three unusable homes: empty, relative, and absolute but not existing.
    const std::vector<QByteArray> homes = {"", "relative/home",
                                           (temp.path() + "/missing").toLocal8Bit()};
    for (const QByteArray& home : homes) {
        qputenv("HOME", home);
        QString path = "stale";
        EXPECT_FALSE(SHGetSpecialFolderPath(CSIDL_PERSONAL, path, false)) << home.constData();
        EXPECT_EQ(path, "");
    }
    // Unset is a separate case from empty, and asking for creation does not help either.
    qunsetenv("HOME");
    QString path;
    EXPECT_FALSE(SHGetSpecialFolderPath(CSIDL_PERSONAL, path, true));
}

TEST(ShellExecute, StartsDetachedInTheWorkingFolderWithTheArguments) {
    QTemporaryDir temp;
    const QString program = temp.path() + "/tool.sh";
    // The script writes to a .part file and renames it, so once the marker exists its text is
    // complete.
    const QString marker = temp.path() + "/marker";
    const QString work = temp.path() + "/work dir";
    QDir().mkpath(work);
    // Slow on purpose: the start must not wait for the program.
    WriteTestFile(program, "#!/bin/sh\nsleep 1\nprintf '%s|%s|%s' \"$PWD\" \"$1\" \"$2\" > \"" +
                               marker.toLocal8Bit() + ".part\"\nmv \"" + marker.toLocal8Bit() +
                               ".part\" \"" + marker.toLocal8Bit() + "\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QElapsedTimer clock;
    clock.start();
    // The quotes group "a b" into one argument and are removed, while ;rm arrives as plain text
    // because no shell reads the line. The script therefore prints the folder, then "a b", then
    // ";rm".
    EXPECT_TRUE(ShellExecuteEx({program, "\"a b\" ;rm", work, false}));
    // The script sleeps for a second, so a call that waited for it would exceed 900 ms.
    EXPECT_LT(clock.elapsed(), 900);
    EXPECT_FALSE(QFileInfo::exists(marker));
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(marker); }));
    QFile result(marker);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(result.readAll()), work + "|a b|;rm");
}

TEST(ShellExecute, AnswersFalseWhenNothingStarts) {
    QTemporaryDir temp;
    const QString program = temp.path() + "/tool.sh";
    WriteTestFile(program, "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(ShellExecuteEx({temp.path() + "/missing", "", temp.path(), false}));
    EXPECT_FALSE(ShellExecuteEx({program, "", temp.path(), false})); // not executable
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    // The file is executable by now, so the missing working folder is what makes this start fail.
    EXPECT_FALSE(ShellExecuteEx({program, "", temp.path() + "/no such folder", false}));
    EXPECT_FALSE(ShellExecuteEx({"", "", temp.path(), false}));
    // The same file in an existing folder does start, which shows that the refusals above are not
    // due to the script itself.
    EXPECT_TRUE(ShellExecuteEx({program, "", temp.path(), true}));
}

} // namespace
