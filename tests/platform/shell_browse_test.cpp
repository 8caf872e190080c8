/*
 * Runs the folder chooser against a real QFileDialog and real folders in a temporary directory. A
 * test first hands WhenModal the steps a user would take, then calls SHBrowseForFolder, during
 * which those steps run on the open dialog. The answer comes back in two parts: the return value
 * says whether a folder was chosen, and the path argument receives it. The fixture supplies an
 * existing start folder, a second one to pick, and an owner window.
 */
#include "platform/shell/ShellBrowse.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class RealFolderChooser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        start = temp.path() + "/start";
        // The space in the name checks that a typed path is taken as one folder.
        other = temp.path() + "/other folder";
        ASSERT_TRUE(QDir().mkpath(start));
        ASSERT_TRUE(QDir().mkpath(other));
        owner.show();
    }

    QTemporaryDir temp;
    QString start;
    QString other;
    QWidget owner;
};

TEST_F(RealFolderChooser, ATypedFolderConfirmedWithEnterIsTheChoice) {
    // Shows that the steps ran at all; without it, the expectations inside the lambda could be
    // skipped unnoticed.
    bool seen = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        seen = true;
        EXPECT_EQ(dialog->parentWidget(), &owner);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->windowTitle(), "Pick one");
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), start);
        // The typed path ends in a slash, but the path expected back does not.
        TypeAndEnter(dialog, other + "/");
    });
    QString path = "unchanged";
    EXPECT_TRUE(SHBrowseForFolder({&owner, "Pick one", start}, path));
    EXPECT_TRUE(seen);
    EXPECT_EQ(path, other);
}

TEST_F(RealFolderChooser, ConfirmingAtOnceGivesTheStartFolderAndTheRootIsASlash) {
    // Enter on an empty name accepts the folder being shown, again without its trailing slash.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { TypeAndEnter(dialog, ""); });
    QString path;
    EXPECT_TRUE(SHBrowseForFolder({nullptr, "", start + "/"}, path));
    EXPECT_EQ(path, start);

    // The root is the exception to dropping the slash, since that would leave an empty path. The
    // path still holds the start folder here, so the result must overwrite it.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { TypeAndEnter(dialog, "/"); });
    EXPECT_TRUE(SHBrowseForFolder({nullptr, "", start}, path));
    EXPECT_EQ(path, "/");
}

TEST_F(RealFolderChooser, ATypedNameIsTakenWithinTheShownFolder) {
    ASSERT_TRUE(QDir().mkpath(start + "/inner"));
    // A relative name must resolve against the dialog's folder, not the working directory of the
    // test process.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { TypeAndEnter(dialog, "inner"); });
    QString path;
    EXPECT_TRUE(SHBrowseForFolder({nullptr, "", start}, path));
    EXPECT_EQ(path, start + "/inner");
}

// Neither a missing folder nor a file is accepted: the dialog stays open until the user
// cancels, and cancelling leaves the path as it was.
TEST_F(RealFolderChooser, ATypedMissingFolderOrAFileIsNotAccepted) {
    const QString file = start + "/notes.txt";
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    struct Case {
        QString typed;
        bool explained; // the dialog explains a missing folder in a box of its own
    };
    for (const Case& tried : {Case{temp.path() + "/missing", true}, Case{file, false}}) {
        bool explained = false;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            // Set up before Enter is pressed, because the message box opens while TypeAndEnter is
            // still running.
            if (tried.explained)
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    explained = true;
                    box->reject();
                });
            TypeAndEnter(dialog, tried.typed);
            EXPECT_TRUE(dialog->isVisible()) << tried.typed.toStdString();
            // Escape ends the dialog that refused the entry, so the call can return.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QString path = "unchanged";
        EXPECT_FALSE(SHBrowseForFolder({nullptr, "", start}, path)) << tried.typed.toStdString();
        EXPECT_EQ(path, "unchanged");
        EXPECT_EQ(explained, tried.explained);
    }
}

TEST(FolderChooser, AMissingStartFolderOpensAtTheDialogsOwnPlace) {
    QString shown;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        shown = QDir(dialog->directory()).absolutePath();
        dialog->reject();
    });
    QString path = "/no/such/folder";
    // The same variable is both start folder and result, so cancelling must leave the start text
    // intact.
    EXPECT_FALSE(SHBrowseForFolder({nullptr, "", path}, path));
    EXPECT_EQ(path, "/no/such/folder");
    EXPECT_NE(shown, "/no/such/folder");
    EXPECT_TRUE(QFileInfo(shown).isDir());
}

} // namespace
