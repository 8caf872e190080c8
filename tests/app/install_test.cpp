#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"
#include "tests/support/FuseFileSystem.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowSandbox.h"
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

namespace {

// One file row of the grid: the file's name, the archive that should hold it and its mark. "*"
// stands on a row that is still to be installed; a row marked "OK" is left as it is.
struct TRow {
    QString mark;
    QString name;
    QString archive;
};

// A window whose file table and check list stand as a complete download run leaves them: the
// archives in the program folder, which is the download folder, and the "other" folder named
// by the settings-folder file.
class Install : public WindowSandbox {
public:
    void SetUp() override {
        WindowSandbox::SetUp();
        otherFolder = root + "/other";
        // Comes before Create(), so that the settings-folder file already names the folder when
        // the window is made.
        NameOtherFolder(otherFolder);
        form = Create();
    }

    // A fresh window over empty folders, for the next case of a table.
    void Restart() {
        // The window goes before the folders are emptied, so anything it might write while it is
        // destroyed is swept away with them. The old value of form is dangling from here until
        // Create() returns.
        Application->DestroyComponents();
        FormPLVersionChecker = nullptr;
        for (const QString& folder : {programFolder, otherFolder}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        // The user's record of boxes runs on across windows, so its present length marks where the
        // next case begins. It is read before Create(), which means that a box shown during
        // creation would count as the new window's.
        fBoxesBefore = user.Boxes().size();
        form = Create();
    }
    // The boxes since the window was made, and their texts.
    QList<TMessageBoxRequest> Boxes() const { return user.Boxes().mid(fBoxesBefore); }
    QStringList Texts() const { return user.Texts().mid(fBoxesBefore); }

    QString Root(const QString& name) const { return root + u'/' + name; }
    QString Prog(const QString& name) const { return programFolder + u'/' + name; }
    QString Other(const QString& name) const { return otherFolder + u'/' + name; }

    // Row 0 is not a file row, so rows[i] goes to grid row i + 1: three rows give a row count of 4
    // and fill rows 1 to 3. Marks() starts at 1 for the same reason.
    void SetRows(const std::vector<TRow>& rows) {
        form->StringGrid1->SetRowCount(int(rows.size()) + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            form->StringGrid1->SetCells(colMark, int(i) + 1, rows[i].mark);
            form->StringGrid1->SetCells(colFileName, int(i) + 1, rows[i].name);
            form->StringGrid1->SetCells(colArchive, int(i) + 1, rows[i].archive);
        }
    }
    // Appends an item; the order of the calls is the order in which Install takes the archives,
    // which decides the order of the warnings.
    void AddItem(const QString& archive, TCheckBoxState state = cbChecked) {
        form->CheckListBox1->SetState(form->CheckListBox1->AddItem(archive), state);
    }
    QStringList Marks() const {
        QStringList marks;
        for (int row = 1; row < form->StringGrid1->RowCount(); ++row)
            marks << form->StringGrid1->Cells(colMark, row);
        return marks;
    }
    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < form->CheckListBox1->Count(); ++i)
            items << form->CheckListBox1->Items(i);
        return items;
    }
    // Clicks Install and answers its question with Yes (or the given answer).
    void ClickInstall(int answer = mrYes) {
        // No download run has taken place here, so the button is enabled by hand. The answer has
        // to be set before Click(), because the question is asked and the whole install runs
        // inside that call.
        form->ButtonInstall->SetEnabled(true);
        user.SetNextAnswer(answer);
        form->ButtonInstall->Click();
    }
    // The three signs of a finished run, required together. A cancelled run, or one ended by an
    // error box, leaves the caption at "Close" and Install enabled.
    bool Done() const {
        return form->ButtonClose->Caption() == u"Done!" &&
               form->ButtonClose->Font()->Style() == TFontStyles{fsBold} &&
               !form->ButtonInstall->Enabled();
    }
    // The boxes after the confirmation.
    QStringList LaterBoxes() const { return Texts().mid(1); }

    QString otherFolder;
    // Stays 0 in tests that never call Restart(); there Boxes() and Texts() cover the whole
    // record.
    qsizetype fBoxesBefore = 0;
    TFormPLVersionChecker* form = nullptr;
};

// An archive gets a line in the final list only if the last of its rows was installed, and the
// line names that file. With a.dll and b.hlp new but c.ini skipped, tools.zip gets no line; with
// c.ini new as well it gets "c.ini installed".
TEST_F(Install, MarksEachHandledRowByItsOutcomeAndListsTheArchivesThatInstalled) {
    using Files = std::map<QString, QByteArray>; // path -> content
    struct Case {
        const char* what;
        std::vector<TRow> rows;
        // Built as real zips in the program folder. An archive that is not in ticked still gets an
        // item in the list, but an unchecked one.
        std::map<QString, QList<TZipMember>> archives;
        // May name an archive that is never built, as "gone.zip" is; it still counts in the
        // question and on the progress bar.
        QStringList ticked;
        Files before;
        QStringList marks;
        QStringList listed;
        Files after;
    };
    // One member for each treatment: the .dll belongs in the program folder, the .hlp and .ini in
    // the other folder, and only the .ini gives way to a file that is already there.
    const QList<TZipMember> abc = {{"a.dll", "A"}, {"b.hlp", "B"}, {"c.ini", "C"}};
    const std::vector<TRow> abcRows = {
        {"*", "a.dll", "tools.zip"}, {"*", "b.hlp", "tools.zip"}, {"*", "c.ini", "tools.zip"}};
    const Case cases[] = {
        {"an existing .ini stays",
         abcRows,
         {{"tools.zip", abc}},
         {"tools.zip"},
         {{Other("c.ini"), "mine"}},
         {"new", "new", "skip"},
         {},
         {{Prog("a.dll"), "A"}, {Other("b.hlp"), "B"}, {Other("c.ini"), "mine"}}},
        {"a new .ini is written",
         abcRows,
         {{"tools.zip", abc}},
         {"tools.zip"},
         {},
         {"new", "new", "new"},
         {"c.ini installed"},
         {{Prog("a.dll"), "A"}, {Other("b.hlp"), "B"}, {Other("c.ini"), "C"}}},
        {"the list is sorted by the last members' names",
         {{"*", "zeta.exe", "a1.zip"}, {"*", "alpha.dll", "b2.zip"}},
         {{"a1.zip", {{"zeta.exe", "Z"}}}, {"b2.zip", {{"alpha.dll", "A"}}}},
         {"a1.zip", "b2.zip"},
         {},
         {"new", "new"},
         {"alpha.dll installed", "zeta.exe installed"},
         {{Prog("zeta.exe"), "Z"}, {Prog("alpha.dll"), "A"}}},
        {"member and archive names are matched ignoring case",
         {{"*", "README.TXT", "Docs.ZIP"}},
         {{"docs.zip", {{"readme.txt", "R"}}}},
         {"docs.zip"},
         {},
         {"new"},
         {"README.TXT installed"},
         {{Other("README.TXT"), "R"}}},
        {"a member the archive lacks, or holds only under a folder",
         {{"*", "a.dll", "t.zip"},
          {"*", "gone.dll", "t.zip"},
          {"*", "deep.dll", "t.zip"},
          {"*", "b.dll", "t.zip"}},
         {{"t.zip", {{"a.dll", "A"}, {"sub/deep.dll", "D"}, {"b.dll", "B"}}}},
         {"t.zip"},
         {},
         {"new", "error", "error", "new"},
         {"b.dll installed"},
         {{Prog("a.dll"), "A"}, {Prog("b.dll"), "B"}}},
        {"rows not marked, of unticked archives and of missing files are passed over",
         {{"OK", "a.dll", "t.zip"}, {"*", "b.dll", "u.zip"}, {"*", "c.dll", "gone.zip"}},
         {{"t.zip", {{"a.dll", "A"}}}, {"u.zip", {{"b.dll", "B"}}}},
         {"t.zip", "gone.zip"},
         {},
         {"OK", "*", "*"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        for (const auto& [name, members] : c.archives)
            BuildZip(Prog(name), members);
        for (const auto& [path, content] : c.before)
            WriteTestFile(path, content);
        SetRows(c.rows);
        for (const auto& [name, members] : c.archives)
            if (!c.ticked.contains(name))
                AddItem(name, cbUnchecked);
        for (const QString& name : c.ticked)
            AddItem(name);
        ClickInstall();

        // value(0) yields an empty text if no box came up, so a missing question fails the check
        // instead of reading past the end.
        EXPECT_EQ(Texts().value(0),
                  QStringLiteral("Install the %1 checked files?").arg(c.ticked.size()));
        EXPECT_EQ(Boxes().value(0).type, mtConfirmation);
        EXPECT_EQ(Boxes().value(0).buttons, TMsgDlgButtons({mbYes, mbCancel}));
        EXPECT_EQ(LaterBoxes(), QStringList());
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_EQ(Items(), c.listed);
        for (int i = 0; i < form->CheckListBox1->Count(); ++i)
            EXPECT_EQ(form->CheckListBox1->State(i), cbUnchecked);
        // The paths use the spelling of the table, not of the zip: the member readme.txt is
        // expected on disk as README.TXT.
        for (const auto& [path, content] : c.after)
            EXPECT_EQ(ReadTestFile(path), content) << path.toStdString();
        EXPECT_TRUE(Done());
        // The bar counts ticked archives, not files, and passed-over ones advance it too: with
        // t.zip and gone.zip ticked it ends at 2 of 2, though nothing was installed.
        EXPECT_EQ(form->ProgressBarMain->Max(), c.ticked.size());
        EXPECT_EQ(form->ProgressBarMain->Position(), c.ticked.size());
        EXPECT_FALSE(form->bad_download);
        EXPECT_FALSE(Application->Terminated());
    }
}

// The entries of a folder, hidden ones included, by name.
QStringList EntriesOf(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

TEST_F(Install, RowsNamedByWildcardsAreNeverHandedToTheReader) {
    // "*" would select every member, under the overwrite mode chosen for "*" (Always), and
    // "a?c.txt" the member "abc.txt"; the program folder is where "*" would write.
    BuildZip(Prog("t.zip"), {{"a.dll", "A"},
                             {"abc.txt", "archived text"},
                             {"pl5occasional.dll", "archived library"},
                             {"setup.ini", "archived settings"}});
    WriteTestFile(Prog("pl5occasional.dll"), "installed library");
    WriteTestFile(Prog("setup.ini"), "my settings");
    SetRows({{"*", "*", "t.zip"}, {"*", "a.dll", "t.zip"}, {"*", "a?c.txt", "t.zip"}});
    AddItem("t.zip");
    ClickInstall();

    EXPECT_EQ(LaterBoxes(), QStringList());
    EXPECT_EQ(Marks(), QStringList({"*", "new", "*"}));
    EXPECT_EQ(Items(), QStringList{"a.dll installed"});
    EXPECT_EQ(ReadTestFile(Prog("a.dll")), "A");
    EXPECT_EQ(ReadTestFile(Prog("pl5occasional.dll")), "installed library");
    EXPECT_EQ(ReadTestFile(Prog("setup.ini")), "my settings");
    EXPECT_EQ(EntriesOf(programFolder),
              QStringList({"a.dll", "pl5occasional.dll", "setup.ini", "t.zip"}));
    EXPECT_EQ(EntriesOf(otherFolder), QStringList());
    EXPECT_TRUE(Done());
}

TEST_F(Install, TheRootChosenAsAFolderStaysTheRootForTheReader) {
    // The archive lacks the handled rows' members, so nothing is ever written in the root.
    struct Case {
        const char* what;
        QString TFormPLVersionChecker::*folder;
        TRow row;
        const char* markAfter;
    };
    const Case cases[] = {
        {"a member of the other folder",
         &TFormPLVersionChecker::extract_folder_docs,
         {"*", "missing.txt", "t.zip"},
         "error"},
        {"a member of the program folder",
         &TFormPLVersionChecker::extract_folder_prog,
         {"*", "missing.dll", "t.zip"},
         "error"},
        {"no member handled",
         &TFormPLVersionChecker::extract_folder_prog,
         {"OK", "a.dll", "t.zip"},
         "OK"},
    };
    // An empty folder would be the reader's working folder.
    QTemporaryDir working;
    const QString workingBefore = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        BuildZip(Prog("t.zip"), {{"a.dll", "A"}});
        form->*c.folder = QStringLiteral("/");
        SetRows({c.row});
        AddItem("t.zip");
        ClickInstall();
        EXPECT_EQ(form->VCLUnZip1->DestDir, "/");
        EXPECT_EQ(Marks(), QStringList{c.markAfter});
        EXPECT_EQ(LaterBoxes(), QStringList());
        EXPECT_EQ(EntriesOf(working.path()), QStringList());
    }
    QDir::setCurrent(workingBefore);
}

// The bar is set up before the question is asked, so Cancel still leaves it at 0 of 2 in place of
// 700 of 1000. The grayed v.zip is not counted as checked. With the other two unticked, Yes runs
// over no archive at all, yet clears the list and finishes.
TEST_F(Install, CancelChangesNothingButTheBarAndNoTickedItemStillFinishes) {
    BuildZip(Prog("t.zip"), {{"a.dll", "A"}});
    SetRows({{"*", "a.dll", "t.zip"}});
    AddItem("t.zip");
    AddItem("u.zip");
    AddItem("v.zip", cbGrayed);
    form->ProgressBarMain->SetMax(1000);
    form->ProgressBarMain->SetPosition(700);
    ClickInstall(mrCancel);
    EXPECT_EQ(user.Texts(), QStringList{"Install the 2 checked files?"});
    EXPECT_EQ(Marks(), QStringList{"*"});
    EXPECT_EQ(Items(), QStringList({"t.zip", "u.zip", "v.zip"}));
    EXPECT_TRUE(form->ButtonInstall->Enabled());
    EXPECT_EQ(form->ButtonClose->Caption(), "Close");
    EXPECT_EQ(form->ProgressBarMain->Max(), 2);
    EXPECT_EQ(form->ProgressBarMain->Position(), 0);
    EXPECT_FALSE(QFileInfo::exists(Prog("a.dll")));

    form->CheckListBox1->SetState(0, cbUnchecked);
    form->CheckListBox1->SetState(1, cbUnchecked);
    ClickInstall();
    EXPECT_EQ(user.Texts().last(), "Install the 0 checked files?");
    EXPECT_EQ(Items(), QStringList());
    EXPECT_EQ(Marks(), QStringList{"*"});
    EXPECT_TRUE(Done());
}

TEST_F(Install, SkippedMembersAreWarnedOfByTheirFileNames) {
    // Encrypted, so the member cannot be read without the password.
    BuildZip(Prog("p.zip"), {{"secret.dll", "S"}}, {"-P", "password"});
    // "-y" makes zip store the link itself rather than the file it points to.
    BuildZip(Prog("l.zip"), {{"real.dll", "R"}, {"link.dll", "real.dll", TZipMember::Symlink}},
             {"-y"});
    // Two members, to show that a skipped one does not stop the rest of its archive: z.dll is
    // still installed and, being the last row, earns the archive its line.
    BuildZip(Prog("r.zip"), {{"readme.txt", "R"}, {"z.dll", "Z"}});
    QDir().mkpath(Other("readme.txt")); // a folder where the file should go
    SetRows({{"*", "link.dll", "l.zip"},
             {"*", "secret.dll", "p.zip"},
             {"*", "readme.txt", "r.zip"},
             {"*", "z.dll", "r.zip"}});
    AddItem("l.zip");
    AddItem("p.zip");
    AddItem("r.zip");
    ClickInstall();
    EXPECT_EQ(LaterBoxes(),
              QStringList({"Skipping link.dll: creating", "Skipping secret.dll: password",
                           "Skipping readme.txt: creating"}));
    for (const TMessageBoxRequest& box : user.Boxes().mid(1)) {
        EXPECT_EQ(box.type, mtWarning);
        EXPECT_EQ(box.buttons, TMsgDlgButtons{mbOK});
    }
    EXPECT_EQ(Marks(), QStringList({"error", "error", "error", "new"}));
    EXPECT_EQ(Items(), QStringList{"z.dll installed"});
    EXPECT_FALSE(QFileInfo(Prog("link.dll")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(Prog("secret.dll")));
    EXPECT_TRUE(Done());
}

// A reader error costs only the member it strikes: a.dll before it and good.zip after it are
// installed. The program is still told to end, and bad_download stays set.
TEST_F(Install, AReaderErrorWarnsMarksErrorAndEndsTheProgramAfterInstall) {
    QByteArray bad = ReadTestFile(BuildZip(Prog("bad.zip"), {{"a.dll", "A"}, {"b.dll", "Bbbbbb"}}));
    SetStatedSize(bad, "b.dll", 1000); // its data ends early
    WriteTestFile(Prog("bad.zip"), bad);
    BuildZip(Prog("good.zip"), {{"c.dll", "C"}});
    // An older copy in the target place; it must survive the failed attempt to replace it.
    WriteTestFile(Prog("b.dll"), "installed");
    SetRows({{"*", "a.dll", "bad.zip"}, {"*", "b.dll", "bad.zip"}, {"*", "c.dll", "good.zip"}});
    AddItem("bad.zip");
    AddItem("good.zip");
    ClickInstall();
    EXPECT_EQ(LaterBoxes(),
              QStringList{"problem with download file bad.zip\rQuit and re-install."});
    EXPECT_EQ(user.Boxes().value(1).type, mtWarning);
    EXPECT_EQ(Marks(), QStringList({"new", "error", "new"}));
    EXPECT_EQ(Items(), QStringList{"c.dll installed"});
    EXPECT_EQ(ReadTestFile(Prog("b.dll")), "installed");
    EXPECT_TRUE(form->bad_download);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(Done());
}

// Unlike a reader error on a replaceable file, these errors break off the whole action. a.dll,
// installed before, stays and keeps its "new" mark; the failing row and the archive after it keep
// "*", the list is not rebuilt, and Install stays enabled for another try.
TEST_F(Install, ErrorsOutsideItsHandlerEndTheActionInTheApplicationsErrorBox) {
    const QByteArray payload = QByteArray(200000, 'x');
    // Built outside the program folder, as only the bytes are wanted; each case writes its own
    // b.zip from them.
    const QByteArray deflated = ReadTestFile(BuildZip(Root("d.zip"), {{"b.dll", payload}}));
    QByteArray badBlock = deflated;
    // The first byte of the compressed data carries the block header in its low three bits. 0xFF
    // sets them all: last block, and block type 3, which deflate reserves, so decoding fails at
    // once.
    badBlock[MemberDataOffset(deflated, "b.dll")] = char(0xFF);
    QByteArray iniEndsEarly = ReadTestFile(BuildZip(Root("i.zip"), {{"b.ini", "Bbbbb"}}));
    SetStatedSize(iniEndsEarly, "b.ini", 1000);
    struct Case {
        const char* what;
        QByteArray bytes;
        QString member;
    };
    const Case cases[] = {
        {"an HTML page under the archive's name", "<html><body>Not Found</body></html>", "b.dll"},
        {"a damaged deflate stream", badBlock, "b.dll"},
        {"a reader error where an existing file is never replaced", iniEndsEarly, "b.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        BuildZip(Prog("a.zip"), {{"a.dll", "A"}});
        WriteTestFile(Prog("b.zip"), c.bytes);
        BuildZip(Prog("c.zip"), {{"c.dll", "C"}});
        SetRows({{"*", "a.dll", "a.zip"}, {"*", c.member, "b.zip"}, {"*", "c.dll", "c.zip"}});
        AddItem("a.zip");
        AddItem("b.zip");
        AddItem("c.zip");
        ClickInstall();
        // Has to stop the test on a mismatch, since the lines below index box 1 directly.
        ASSERT_EQ(Boxes().size(), 2);
        EXPECT_EQ(Boxes()[1].type, mtError);
        EXPECT_TRUE(Boxes()[1].text.contains("b.zip")) << Boxes()[1].text.toStdString();
        EXPECT_EQ(Marks(), QStringList({"new", "*", "*"}));
        EXPECT_EQ(ReadTestFile(Prog("a.dll")), "A");
        // Looks in both folders because b.dll would go to the program folder and b.ini to the
        // other one.
        EXPECT_FALSE(QFileInfo::exists(Prog(c.member)) || QFileInfo::exists(Other(c.member)));
        EXPECT_EQ(Items(), QStringList({"a.zip", "b.zip", "c.zip"}));
        EXPECT_TRUE(form->ButtonInstall->Enabled());
        EXPECT_EQ(form->ButtonClose->Caption(), "Close");
        EXPECT_FALSE(form->bad_download);
        EXPECT_FALSE(Application->Terminated());
    }
}

TEST_F(Install, TheWindowKeepsWorkingButNoActionStartsWhileItExtracts) {
    // Stored without compression and four chunks long, so that extraction takes several steps
    // during which the window can handle messages.
    BuildZip(Prog("t.zip"), {{"big.dll", QByteArray(4 * TVCLUnZip::ChunkSize, 'b')}}, {"-0"});
    BuildZip(Prog("u.zip"), {{"secret.dll", "S"}}, {"-P", "password"});
    SetRows({{"*", "big.dll", "t.zip"}, {"*", "secret.dll", "u.zip"}});
    AddItem("t.zip");
    AddItem("u.zip");
    int connects = 0, downloads = 0;
    // Counters replace the real handlers, so a click that gets through is seen without starting a
    // connection or a download.
    form->ButtonConnect->OnClick = [&](TObject*) { ++connects; };
    form->ButtonDownload->OnClick = [&](TObject*) { ++downloads; };
    // A message posted before the click is handled while the first member is extracted.
    QString markMeanwhile;
    QTimer::singleShot(0, [&] { markMeanwhile = form->StringGrid1->Cells(colMark, 1); });
    // Clicks all three buttons while the warning for secret.dll is open, that is, in the middle of
    // the install. The confirmation is let pass, as the work has not begun then. An Install click
    // that got through would show up as a second question in the texts.
    user.WhileOpen([&](const TMessageBoxRequest& box) {
        if (box.type != mtWarning)
            return;
        for (TButton* button : {form->ButtonConnect, form->ButtonDownload, form->ButtonInstall})
            QTest::mouseClick(button->Widget(), Qt::LeftButton);
    });
    ClickInstall();
    EXPECT_EQ(markMeanwhile, "*");
    EXPECT_EQ(user.Texts(),
              QStringList({"Install the 2 checked files?", "Skipping secret.dll: password"}));
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(Marks(), QStringList({"new", "error"}));
    // The same clicks count once the install is over, which proves that the zeros above come from
    // the running action and not from clicks that miss the buttons.
    QTest::mouseClick(form->ButtonConnect->Widget(), Qt::LeftButton);
    QTest::mouseClick(form->ButtonDownload->Widget(), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(downloads, 1);
}

TEST_F(Install, OnAFuseOtherFolderANewIniIsWrittenAndAnExistingOneKept) {
    // As on NFS and CIFS homes: no unnamed files, no rename flags.
    const FuseFileSystem fuse(Root("other-source"), otherFolder);
    if (!fuse.Mounted())
        GTEST_SKIP() << "no FUSE file system can be mounted here";
    BuildZip(Prog("docs.zip"), {{"fresh.ini", "F"}, {"kept.ini", "K"}, {"readme.txt", "R"}});
    WriteTestFile(Other("kept.ini"), "mine");
    WriteTestFile(Other("readme.txt"), "older");
    SetRows({{"*", "fresh.ini", "docs.zip"},
             {"*", "kept.ini", "docs.zip"},
             {"*", "readme.txt", "docs.zip"}});
    AddItem("docs.zip");
    ClickInstall();

    EXPECT_EQ(LaterBoxes(), QStringList());
    EXPECT_EQ(Marks(), QStringList({"new", "skip", "new"}));
    EXPECT_EQ(Items(), QStringList{"readme.txt installed"});
    EXPECT_EQ(ReadTestFile(Other("fresh.ini")), "F");
    EXPECT_EQ(ReadTestFile(Other("kept.ini")), "mine");
    EXPECT_EQ(ReadTestFile(Other("readme.txt")), "R");
    EXPECT_EQ(EntriesOf(otherFolder), QStringList({"fresh.ini", "kept.ini", "readme.txt"}));
    EXPECT_TRUE(Done());
}

// The whole name or its last extension decides, ignoring case: "setup.ini.txt" ends in .txt and
// "ini" has no extension, so both may be overwritten.
TEST_F(Install, OnlyIniFilesAndTheOccasionalLibraryAreNeverOverwritten) {
    const std::pair<const char*, TUZOverwriteMode> cases[] = {
        {"setup.ini", TUZOverwriteMode::Never},
        {"SETUP.INI", TUZOverwriteMode::Never},
        {"pl5occasional.dll", TUZOverwriteMode::Never},
        {"PL5Occasional.DLL", TUZOverwriteMode::Never},
        {"pelloran_version_check.exe", TUZOverwriteMode::Always},
        {"setup.ini.txt", TUZOverwriteMode::Always},
        {"ini", TUZOverwriteMode::Always},
        {"a.dll", TUZOverwriteMode::Always},
    };
    for (const auto& [name, mode] : cases)
        EXPECT_EQ(form->OverwriteModeFor(name), mode) << name;
}

} // namespace
