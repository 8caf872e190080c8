/*
 * Checks the folder chooser call through a RecordingPresenter, which records each chooser request
 * and supplies the prepared answer. BrowseForFolder reads the starting folder from its reference
 * argument and writes the choice back to the same variable, and its result tells whether a choice
 * was made.
 */
#include "shared/folder_browsing.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPresenter.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(BrowseForFolder, OpensTheChooserOverTheOwnerAtTheFolder) {
    RecordingPresenter user;
    QWidget owner;
    QString folder = "/home/me/pelloran5";
    // No answer was prepared, and the call then returns false like a cancel, leaving the folder as
    // it was.
    EXPECT_FALSE(BrowseForFolder(&owner, folder, "Where to?"));
    ASSERT_EQ(user.Choosers().size(), 1);
    EXPECT_EQ(user.Choosers()[0].owner, &owner);
    EXPECT_EQ(user.Choosers()[0].folder, "/home/me/pelloran5");
    EXPECT_EQ(user.Choosers()[0].title, "Where to?");
    EXPECT_EQ(folder, "/home/me/pelloran5");
}

TEST(BrowseForFolder, ACancelLeavesTheFolderAsItWas) {
    RecordingPresenter user;
    user.SetNextFolderCancelled();
    QString folder = "/some/where/";
    EXPECT_FALSE(BrowseForFolder(nullptr, folder, ""));
    EXPECT_EQ(folder, "/some/where/");
    EXPECT_TRUE(user.Boxes().isEmpty());
}

// Whatever the chooser hands back, the caller gets an absolute path with no trailing
// delimiter, except the root itself.
TEST(BrowseForFolder, TheChoiceComesBackAsAPlainAbsolutePath) {
    // An empty choice is the exception: it stays empty instead of turning into the current folder,
    // and the call still returns true.
    const struct {
        QString chosen;
        QString expected;
    } cases[] = {
        {"/data/archive", "/data/archive"},
        {"/data/archive/", "/data/archive"},
        {"/data/./old/../archive", "/data/archive"},
        {"/", "/"},
        {"//", "/"},
        {"inner", QDir::currentPath() + "/inner"},
        {"", ""},
    };
    for (const auto& tried : cases) {
        RecordingPresenter user;
        // The answer has to be set before the call, which asks for it at once.
        user.SetNextFolder(tried.chosen);
        QString folder = "/before";
        EXPECT_TRUE(BrowseForFolder(nullptr, folder, "")) << tried.chosen.toStdString();
        EXPECT_EQ(folder, tried.expected) << tried.chosen.toStdString();
    }
}

} // namespace
