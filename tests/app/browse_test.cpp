#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VersionsPage.h"
#include "tests/support/WindowSandbox.h"
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kPagePath = QStringLiteral("/downloads/version5/pelloran_versions.htm");
const QString kArchives = QStringLiteral("/downloads/version5/");

// A user whose settings-folder file names an "other" folder, and a chosen folder of each kind
// that exists beside it.
class Browse : public WindowSandbox {
public:
    void SetUp() override {
        WindowSandbox::SetUp();
        otherFolder = root + "/other";
        chosenFolder = root + "/Archive";
        ASSERT_TRUE(QDir().mkpath(chosenFolder));
        NameOtherFolder(otherFolder);
    }

    // The page and the archives come from the test server, as the registry's proxy, so that the
    // connection check passes on any machine.
    void ServeThroughProxy(const QList<PageArchive>& archives, const QList<PageFile>& files) {
        qputenv("PELLORAN_SERVER_HOST", "www.pelloran.invalid");
        WriteInternetSettings("\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                              server.HostAndPort().toLatin1() + "\"\r\n");
        server.Serve(kPagePath, VersionsPageHtml(archives, files));
    }
    // An archive made by zip, served under its name; answers its bytes.
    QByteArray ServeArchive(const QString& name, const QList<TZipMember>& members) {
        const QByteArray bytes = ReadTestFile(BuildZip(root + "/made/" + name, members));
        server.Serve(kArchives + name, bytes);
        return bytes;
    }
    // Downloads every queued archive, then installs with the user's Yes; a box on the way other
    // than the install hint and the question fails the test.
    void DownloadAndInstall(TFormPLVersionChecker* form) {
        const qsizetype boxes = user.Boxes().size();
        form->ButtonDownload->Click();
        ASSERT_TRUE(PumpUntil([&] { return form->ButtonInstall->Enabled(); }))
            << user.Texts().join("; ").toStdString();
        user.SetNextAnswer(mrYes);
        form->ButtonInstall->Click();
        ASSERT_EQ(user.Boxes().size(), boxes + 2) << user.Texts().join("; ").toStdString();
        EXPECT_EQ(user.Boxes().back().type, mtConfirmation);
    }
    QStringList Marks(const TFormPLVersionChecker* form) const {
        QStringList marks;
        for (int row = 1; row < form->StringGrid1->RowCount(); ++row)
            if (!form->StringGrid1->Cells(colFileName, row).isEmpty())
                marks << form->StringGrid1->Cells(colMark, row);
        return marks;
    }

    // The folder texts of the window: both edits, then the four folder fields.
    static QStringList Folders(const TFormPLVersionChecker* form) {
        return {form->EditFolderPelloran->Text(),
                form->EditFolderDocsPL->Text(),
                form->download_folder,
                form->extract_folder_docs,
                form->extract_folder_prog,
                form->pelloran_folder};
    }

    TestHttpServer server;
    QString otherFolder;
    QString chosenFolder;
};

TEST_F(Browse, ACancelOnEitherButtonChangesNothingAndShowsNothing) {
    TFormPLVersionChecker* form = Create();
    // What the user typed into an edit is where the picker starts, but takes no effect.
    form->EditFolderDocsPL->SetText(root + "/typed");
    const QStringList before = Folders(form);
    ASSERT_EQ(before, (QStringList{programFolder + "/", root + "/typed", programFolder + "/",
                                   otherFolder, programFolder + "/", programFolder + "/"}));

    user.SetNextFolderCancelled();
    form->SpeedButtonProgs->Click();
    user.SetNextFolderCancelled();
    form->SpeedButtonNonProg->Click();

    EXPECT_EQ(Folders(form), before);
    EXPECT_TRUE(user.Boxes().isEmpty());
    ASSERT_EQ(user.Choosers().size(), 2);
    EXPECT_EQ(user.Choosers()[0].folder, programFolder + "/");
    EXPECT_EQ(user.Choosers()[1].folder, root + "/typed");
    for (const TBrowseInfo& chooser : user.Choosers()) {
        EXPECT_EQ(chooser.owner, form->Widget());
        EXPECT_EQ(chooser.title, "");
    }
}

// The edit shows the choice, its field takes it with one trailing delimiter, a box shows it;
// the program's own folder stays whatever the program-folder edit shows.
TEST_F(Browse, AConfirmedChoiceGoesToItsEditAndFieldAndIsShown) {
    enum Sender { kProgramButton, kOtherButton, kNoButton };
    const struct {
        Sender sender;
        QString chosen; // as the picker hands it back
        QString shown;
        QString field;
    } cases[] = {
        {kProgramButton, chosenFolder, chosenFolder, chosenFolder + "/"},
        {kOtherButton, chosenFolder + "/", chosenFolder, chosenFolder + "/"},
        {kNoButton, chosenFolder, chosenFolder, chosenFolder + "/"}, // as the program button
        {kOtherButton, "/", "/", "/"},   // the root gets no second delimiter
        {kProgramButton, "/", "/", "/"}, //
        {kOtherButton, "", "", "/"},     // a choice that names no path
    };
    const QByteArray settings = ReadTestFile(home + "/Documents/pelloran5/settings_folder.txt");
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.chosen.toStdString() + " sender " + std::to_string(tried.sender));
        TFormPLVersionChecker* form = Create();
        const bool other = tried.sender == kOtherButton;
        QStringList expected = Folders(form);
        expected[other ? 1 : 0] = tried.shown;
        expected[other ? 3 : 2] = tried.field;

        const qsizetype boxes = user.Boxes().size();
        user.SetNextFolder(tried.chosen);
        if (tried.sender == kNoButton)
            form->ButtonBrowseClick(nullptr);
        else
            (other ? form->SpeedButtonNonProg : form->SpeedButtonProgs)->Click();

        EXPECT_EQ(Folders(form), expected);
        ASSERT_EQ(user.Boxes().size(), boxes + 1);
        EXPECT_EQ(user.Boxes().back().text, tried.shown);
        EXPECT_EQ(user.Boxes().back().buttons, TMsgDlgButtons{mbOK});
        // Nothing is saved: the next run starts from the settings-folder file again.
        EXPECT_EQ(ReadTestFile(home + "/Documents/pelloran5/settings_folder.txt"), settings);
        form->Free();
    }
}

// The table keeps its marks when the other folder changes and Install uses the new folder at
// once; the next Connect looks for the other-type files there.
TEST_F(Browse, ANewOtherFolderServesInstallAtOnceAndTheNextConnect) {
    const QByteArray readme = "the current notes";
    WriteTestFile(otherFolder + "/readme.txt", "older notes");
    ServeArchive("docs.zip", {{"readme.txt", readme}});
    ServeThroughProxy({{"docs.zip", "2 K"}}, {{"readme.txt", "docs.zip", "", "",
                                               GroupedDigits(readme.size()), ByteSumHex(readme)}});
    TFormPLVersionChecker* form = Create();
    form->ButtonConnect->Click();
    ASSERT_EQ(Marks(form), QStringList{sMarkUpdate}) << user.Texts().join("; ").toStdString();

    user.SetNextFolder(chosenFolder);
    form->SpeedButtonNonProg->Click();
    EXPECT_EQ(Marks(form), QStringList{sMarkUpdate});
    EXPECT_EQ(form->downloadlist->Count(), 1);

    DownloadAndInstall(form);
    EXPECT_EQ(ReadTestFile(chosenFolder + "/readme.txt"), readme);
    EXPECT_EQ(ReadTestFile(otherFolder + "/readme.txt"), "older notes");
    EXPECT_EQ(Marks(form), QStringList{sMarkNew});

    form->ButtonConnect->Click();
    EXPECT_EQ(Marks(form), QStringList{sMarkOK});
    EXPECT_EQ(form->downloadlist->Count(), 0);
}

// Download writes into the chosen folder and Install reads from it; program files still go
// into the program's own folder, other files into the other folder.
TEST_F(Browse, AChosenDownloadFolderIsWhereDownloadWritesAndInstallReads) {
    const QByteArray archive = ServeArchive("tools.zip", {{"tool.exe", "T"}, {"notes.txt", "N"}});
    ServeThroughProxy({{"tools.zip", "1 K"}}, {{"notes.txt", "tools.zip", "", "", "1", "1"},
                                               {"tool.exe", "tools.zip", "", "5.0.0.1", "1", "1"}});
    TFormPLVersionChecker* form = Create();
    form->ButtonConnect->Click();
    ASSERT_EQ(Marks(form), (QStringList{sMarkUpdate, sMarkUpdate}))
        << user.Texts().join("; ").toStdString();
    user.SetNextFolder(chosenFolder);
    form->SpeedButtonProgs->Click();

    DownloadAndInstall(form);
    EXPECT_EQ(QDir(chosenFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"tools.zip"});
    EXPECT_EQ(ReadTestFile(chosenFolder + "/tools.zip"), archive);
    EXPECT_FALSE(QFileInfo::exists(programFolder + "/tools.zip"));
    EXPECT_EQ(Marks(form), (QStringList{sMarkNew, sMarkNew}));
    EXPECT_EQ(ReadTestFile(programFolder + "/tool.exe"), "T");
    EXPECT_EQ(ReadTestFile(otherFolder + "/notes.txt"), "N");
}

// The real picker, as the built program shows it: it opens at the button's folder, a typed
// folder confirmed with Enter takes effect, and closing it is no new activation of the window.
TEST_F(Browse, TheButtonOpensTheRealPickerAtItsFolder) {
    TFormPLVersionChecker* form = Create();
    SetFolderPresenter(nullptr); // the boxes still come to the recording presenter
    int activations = 0;
    form->OnActivate = [&](TObject*) {
        if (++activations > 1)
            return;
        QTimer::singleShot(0, qApp, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                EXPECT_EQ(QDir(dialog->directory()).absolutePath(), programFolder);
                TypeAndEnter(dialog, chosenFolder);
            });
            form->SpeedButtonProgs->Click();
            QTest::qWait(50); // time for the window to take the focus back
            form->Close();
        });
    };
    // A window that never becomes active fails the test instead of hanging it.
    QTimer::singleShot(20000, form->Widget(), [&] {
        ADD_FAILURE() << "the window was not closed";
        form->Close();
    });
    Application->Run();

    EXPECT_EQ(activations, 1);
    EXPECT_EQ(form->EditFolderPelloran->Text(), chosenFolder);
    EXPECT_EQ(form->download_folder, chosenFolder + "/");
    EXPECT_EQ(form->extract_folder_prog, programFolder + "/");
    EXPECT_EQ(user.Texts(), QStringList{chosenFolder});
}

} // namespace
