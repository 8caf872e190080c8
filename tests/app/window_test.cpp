/*
 * Checks the checker window from creation through layout and closing to the main program it starts
 * at its end, and then the main block around it. Creation reads the registry, the settings file,
 * the command line and HOME, so a test prepares these first, calls Create and then compares the
 * form's fields and the recorded message boxes. Downloads run against a local TestHttpServer while
 * PumpUntil and PumpFor turn the event loop. The MainProgram tests put a signed or unsigned shell
 * script in the main program's place and judge a start by the marker file it leaves. ExitCode is
 * global, so tests in which creation fails set it back to 0.
 */
#include "app/Pelloran_version_check.h"
#include "app/pelloran_version_checkerU_new.h"
#include "internet/URL_functions_simple.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/SysUtils.h"
#include "shared/logging_utilities.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WindowSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class Window : public WindowSandbox {
protected:
    // The value goes into the registry text as it stands, so the caller chooses its type: a text
    // brings its own quotes, while dword:00000001 makes a number.
    void WriteProxyServer(const QByteArray& value) {
        WriteInternetSettings("\"ProxyServer\"=" + value + "\r\n");
    }
};

// ---- creation ----------------------------------------------------------------

TEST_F(Window, CreationFillsTheFoldersFromTheProgramAndTheDefaultFolder) {
    TFormPLVersionChecker* form = Create();
    const QString defaultFolder = home + "/Documents/pelloran5";
    // The program folder ends in a slash and the default documents folder does not; both are
    // compared as exact text, so a change in how creation builds them shows here.
    EXPECT_EQ(form->EditFolderPelloran->Text(), programFolder + "/");
    EXPECT_EQ(form->EditFolderDocsPL->Text(), defaultFolder);
    EXPECT_TRUE(QFileInfo(defaultFolder).isDir());
    EXPECT_EQ(form->download_folder, programFolder + "/");
    EXPECT_EQ(form->pelloran_folder, programFolder + "/");
    EXPECT_EQ(form->extract_folder_prog, programFolder + "/");
    EXPECT_EQ(form->extract_folder_docs, defaultFolder);
    ASSERT_NE(form->downloadlist, nullptr);
    EXPECT_EQ(form->downloadlist->Count(), 0);
    EXPECT_FALSE(form->logging);
    EXPECT_FALSE(form->bad_download);
    // No proxy named: both fields empty, the port's design "0" is gone.
    EXPECT_EQ(form->EditProxy->Text(), "");
    EXPECT_EQ(form->EditProxyPort->Text(), "");
    EXPECT_EQ(form->StatusBar1->SimpleText(), "");
    EXPECT_TRUE(form->ButtonDownload->Enabled());
    EXPECT_FALSE(form->ButtonInstall->Enabled());
    EXPECT_TRUE(user.Boxes().isEmpty());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Application->MainForm(), form);
}

TEST_F(Window, TheSettingsFolderFileNamesTheOtherFolder) {
    const QString chosen = temp.path() + "/texts/deep/Suite";
    const QString defaultFolder = home + "/Documents/pelloran5";
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"[Settings]\nfolder=" + chosen.toLocal8Bit() + "\n", chosen}, // made with its parents
        {"[Settings]\nfolder=" + chosen.toLocal8Bit() + "/\n", chosen + "/"},
        {"[Settings]\nfolder=\n", defaultFolder},
        {"[Settings]\nother=x\n", defaultFolder},
    };
    for (const auto& [content, expected] : cases) {
        // Takes away what the last round made, so that the folder check below proves that this
        // creation made the folder. In the first round there is nothing to remove.
        QDir(temp.path() + "/texts").removeRecursively();
        WriteSettingsFolderFile(content);
        TFormPLVersionChecker* form = Create();
        // The value is taken over literally, a closing slash included. An empty value and a
        // missing key both lead to the default folder.
        EXPECT_EQ(form->EditFolderDocsPL->Text(), expected) << content.constData();
        EXPECT_EQ(form->extract_folder_docs, expected);
        EXPECT_TRUE(QFileInfo(expected).isDir()) << content.constData();
        // The file is read at creation, so each case needs a form of its own.
        form->Free();
    }
}

TEST_F(Window, TheProxyFieldsComeFromTheRegistry) {
    WriteProxyServer("\"http=proxy.example.net:3128;https=other:443\"");
    TFormPLVersionChecker* form = Create();
    // The leading "http=" is dropped and the rest is split at its last colon. The first entry's
    // port and the whole second entry therefore stay in the server field, and only 443 becomes the
    // port.
    EXPECT_EQ(form->EditProxy->Text(), "proxy.example.net:3128;https=other");
    EXPECT_EQ(form->EditProxyPort->Text(), "443");
    form->Free();

    // Blanks inside the quotes reach neither field: "  cache.local:8080 " gives "cache.local" and
    // "8080".
    WriteProxyServer("\"  cache.local:8080 \"");
    form = Create();
    EXPECT_EQ(form->EditProxy->Text(), "cache.local");
    EXPECT_EQ(form->EditProxyPort->Text(), "8080");
}

TEST_F(Window, OnlyExactlySlashLogAsTheFirstArgumentTurnsOnTheCheckLog) {
    // Element 0 is the program itself, so the first argument is element 1. The comparison is exact
    // in case and length, and a "/log" further back does not count, even behind an empty argument.
    const std::vector<std::pair<QStringList, bool>> cases = {
        {{program}, false},
        {{program, "/log"}, true},
        {{program, "/log", "more"}, true},
        {{program, "/LOG"}, false},
        {{program, "-log"}, false},
        {{program, "/logs"}, false},
        {{program, "/log "}, false},
        {{program, "", "/log"}, false},
        {{program, "x", "/log"}, false},
    };
    TFormPLVersionChecker* form = Create();
    for (const auto& [arguments, expected] : cases) {
        SetCommandLine(arguments);
        // Creation's handler is run again by hand on the same form. Since cases expecting false
        // follow ones expecting true, it must also switch the flag off again and not just on.
        form->FormCreate(form);
        EXPECT_EQ(form->logging, expected) << arguments.join(' ').toStdString();
    }
}

TEST_F(Window, WithoutADocumentsFolderTheErrorIsShownAndTheProgramEnds) {
    // No such folder is made, so the documents folder cannot be found beneath it.
    qputenv("HOME", (temp.path() + "/nobody").toLocal8Bit());
    TFormPLVersionChecker* form = Create();
    EXPECT_EQ(user.Texts(), QStringList{"Couldn't find My Documents folder location."});
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    // The failure does not leave Create as an exception: the form comes back and carries the flag,
    // while the end of the program is asked for through Application and ExitCode.
    EXPECT_TRUE(form->creation_failed);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ExitCode, 1);
    // The window never shows, so Connect never runs on empty folders.
    Application->Run();
    // Run came back by itself because the end had already been asked for, and it did not show the
    // form on its way.
    EXPECT_FALSE(form->Widget()->isVisible());
    // The global would otherwise carry the status 1 into the tests that follow in this process.
    ExitCode = 0;
}

TEST_F(Window, AProxyServerThatIsNotTextIsReportedAndTheWindowOpensComplete) {
    // A number stands where creation expects text. Unlike the missing documents folder, this costs
    // just the proxy fields: one error box, and the program goes on.
    WriteProxyServer("dword:00000001");
    // With the argument given, the logging flag below tells that this step of the creation was
    // reached too.
    SetArguments({"/log"});
    TFormPLVersionChecker* form = Create();
    EXPECT_EQ(user.Texts(), QStringList{"Invalid data type for 'ProxyServer'"});
    ASSERT_EQ(user.Boxes().size(), 1);
    EXPECT_EQ(user.Boxes()[0].type, mtError);
    EXPECT_FALSE(form->creation_failed);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(ExitCode, 0);
    // Every other step of the creation has run: Connect finds its folders and its queue.
    EXPECT_EQ(form->EditProxy->Text(), "");
    EXPECT_EQ(form->EditProxyPort->Text(), "");
    EXPECT_EQ(form->EditFolderDocsPL->Text(), home + "/Documents/pelloran5");
    EXPECT_TRUE(QFileInfo(form->extract_folder_docs).isDir());
    EXPECT_EQ(form->extract_folder_prog, programFolder + "/");
    EXPECT_EQ(form->download_folder, programFolder + "/");
    ASSERT_NE(form->downloadlist, nullptr);
    EXPECT_TRUE(form->logging);
    EXPECT_EQ(Application->MainForm(), form);
}

// ---- layout ----------------------------------------------------------------

TEST_F(Window, TheLayoutHasItsDesignCaptionsSizesAndStates) {
    // The constructor alone sets up the design. OnCreate has not run, which is why the port still
    // reads "0" and no folder or registry value is needed.
    TFormPLVersionChecker form(nullptr); // as designed, before creation runs
    EXPECT_EQ(form.Caption(),
              "Pelloran Tools Update Checker. Email if you want automatic update notification.");
    EXPECT_EQ(form.ClientWidth(), 597);
    EXPECT_EQ(form.ClientHeight(), 448);
    EXPECT_EQ(form.BorderStyle(), bsSizeToolWin);
    EXPECT_EQ(form.Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(form.Font()->Height(), -11);
    EXPECT_EQ(form.ButtonConnect->Font()->Height(), -11); // the controls share it
    EXPECT_EQ(form.EditProxyPort->Text(), "0");

    // In a caption a single ampersand marks a shortcut key, so the doubled one is what shows as
    // one "&" on the screen.
    const std::vector<std::pair<QString, QString>> captions = {
        {form.GroupBoxMain->Caption(), "Download Folders && Settings"},
        {form.GroupBoxCache->Caption(), "Cache"},
        {form.Label3->Caption(), "program"},
        {form.Label4->Caption(), "other"},
        {form.Label1->Caption(), "proxy server"},
        {form.Label2->Caption(), "port"},
        {form.ButtonConnect->Caption(), "Connect"},
        {form.ButtonDownload->Caption(), "Download"},
        {form.ButtonInstall->Caption(), "Install"},
        {form.ButtonClose->Caption(), "Close"},
        {form.SpeedButtonProgs->Caption(), ""},
    };
    for (const auto& [shown, expected] : captions)
        EXPECT_EQ(shown, expected);

    // Positions count from the control's own parent. The table and PanelMain fill the window's
    // height, 218 + 230 = 448. Inside PanelMain a border of one pixel stays free: GroupBoxMain
    // covers 1 to 193, where PanelBottom begins, and that ends at 193 + 36 = 229 of 230.
    const std::vector<std::pair<TControl*, QRect>> places = {
        {form.StringGrid1, {0, 0, 597, 218}},         {form.PanelMain, {0, 218, 597, 230}},
        {form.GroupBoxMain, {1, 1, 248, 192}},        {form.EditFolderPelloran, {11, 32, 200, 21}},
        {form.SpeedButtonProgs, {217, 32, 23, 22}},   {form.EditFolderDocsPL, {12, 86, 199, 21}},
        {form.SpeedButtonNonProg, {215, 87, 23, 22}}, {form.EditProxy, {99, 16, 121, 21}},
        {form.EditProxyPort, {99, 42, 121, 21}},      {form.PanelBottom, {1, 193, 595, 36}},
        {form.CheckListBox1, {1, 1, 224, 190}},       {form.Panel4, {225, 1, 121, 190}},
        {form.ProgressBarVertical, {1, 1, 17, 188}},  {form.ButtonConnect, {33, 10, 75, 25}},
        {form.ButtonDownload, {33, 47, 75, 25}},      {form.ButtonInstall, {33, 84, 75, 25}},
        {form.ButtonClose, {33, 121, 75, 25}},        {form.ProgressBarMain, {1, 1, 593, 15}},
        {form.StatusBar1, {1, 16, 593, 19}},
    };
    for (const auto& [control, bounds] : places)
        EXPECT_EQ(control->Widget()->geometry(), bounds)
            << control->Widget()->metaObject()->className();
    EXPECT_EQ(form.GroupBoxCache->Height(), 70);
    // The cache box ends two pixels above the lower edge of its parent: with a height of 192 its
    // top is at 192 - 2 - 70 = 120.
    EXPECT_EQ(form.GroupBoxCache->Top() + 70, form.GroupBoxMain->Height() - 2);
    EXPECT_EQ(form.Label3->Left(), 12);
    EXPECT_EQ(form.Label3->Top(), 16);

    EXPECT_EQ(form.StringGrid1->ColCount(), 10);
    EXPECT_EQ(form.StringGrid1->RowCount(), 10);
    EXPECT_EQ(form.StringGrid1->FixedCols(), 1);
    EXPECT_EQ(form.StringGrid1->FixedRows(), 1);
    EXPECT_EQ(form.StringGrid1->DefaultRowHeight(), 20);
    // Options is a set, so count answers 1 for an option that is on and 0 for one that is off.
    EXPECT_TRUE(form.StringGrid1->Options().count(goColSizing));
    EXPECT_FALSE(form.StringGrid1->Options().count(goEditing));
    EXPECT_FALSE(form.StringGrid1->Options().count(goRowSizing));
    EXPECT_TRUE(form.CheckListBox1->Sorted());
    EXPECT_TRUE(form.CheckListBox1->AllowGrayed());
    EXPECT_EQ(form.CheckListBox1->ItemHeight(), 13);
    EXPECT_EQ(form.ProgressBarVertical->Orientation(), pbVertical);
    EXPECT_EQ(form.ProgressBarVertical->Max(), 100);
    EXPECT_EQ(form.ProgressBarVertical->Step(), 10);
    EXPECT_EQ(form.ProgressBarMain->Orientation(), pbHorizontal);
    EXPECT_TRUE(form.StatusBar1->SimplePanel());
    EXPECT_TRUE(form.ButtonClose->Cancel());
    EXPECT_FALSE(form.ButtonConnect->Cancel());
    EXPECT_EQ(form.SpeedButtonProgs->Glyph().size(), QSize(14, 14));
    EXPECT_EQ(form.SpeedButtonNonProg->Glyph().size(), QSize(14, 14));
    // From here on it is checked that the events are connected, not what their handlers do; a
    // handler lost from the constructor would otherwise leave a button that silently does nothing.
    EXPECT_TRUE(form.ButtonConnect->OnClick);
    EXPECT_TRUE(form.OnCreate && form.OnShow && form.OnActivate && form.OnHide && form.OnDestroy);
    EXPECT_TRUE(form.ButtonClose->OnClick);
    EXPECT_TRUE(form.SpeedButtonProgs->OnClick);
    EXPECT_TRUE(form.SpeedButtonNonProg->OnClick);
    EXPECT_TRUE(form.ButtonDownload->OnClick);
    EXPECT_TRUE(form.ButtonInstall->OnClick);
    EXPECT_TRUE(form.VCLUnZip1 && form.VCLUnZip1->OnSkippingFile &&
                form.VCLUnZip1->OnBetweenChunks);
}

TEST_F(Window, ResizingKeepsTheButtonsAtTheTopRightAndGrowsTheTable) {
    TFormPLVersionChecker form(nullptr);
    // The window grows by 200 in width and 100 in height. The table takes the whole gain in
    // height, 218 + 100 = 318, and PanelMain keeps its 230.
    form.SetClientWidth(797);
    form.SetClientHeight(548);
    EXPECT_EQ(form.StringGrid1->Widget()->geometry(), QRect(0, 0, 797, 318));
    EXPECT_EQ(form.PanelMain->Height(), 230);
    EXPECT_EQ(form.GroupBoxMain->Width(), 248);
    EXPECT_EQ(form.CheckListBox1->Width(), 224);
    // Of the row below the table only Panel4 widens, 121 + 200 = 321; the two controls left of it
    // keep their design widths.
    EXPECT_EQ(form.Panel4->Width(), 321);
    for (TButton* button :
         {form.ButtonConnect, form.ButtonDownload, form.ButtonInstall, form.ButtonClose}) {
        // The buttons follow the right edge: 33 + 200 = 233, which leaves 321 - 233 - 75 = 13
        // pixels beside them, as many as the design's 121 - 33 - 75.
        EXPECT_EQ(button->Left(), 233);
        EXPECT_EQ(button->Width(), 75);
    }
    EXPECT_EQ(form.ProgressBarMain->Width(), 793);
}

// ---- closing ---------------------------------------------------------------

TEST_F(Window, EscapeClicksCloseWhichEndsTheProgram) {
    TFormPLVersionChecker* form = Create();
    int hides = 0;
    // The counter takes the place of the form's own hide handler, so in this test nothing but the
    // count happens on hiding.
    form->OnHide = [&](TObject*) { ++hides; };
    form->Show();
    form->Widget()->activateWindow();
    // Focus and keys need an active window; without the wait the edit field might not have the
    // focus when the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    form->EditProxy->SetFocus();
    // The key goes to the focused edit field and not to the button, so it must find its way to
    // ButtonClose, whose Cancel property makes it answer to Escape.
    QTest::keyClick(form->Widget()->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(hides, 0); // the main window stays until it is destroyed
}

TEST_F(Window, AnErrorInAClickIsShownAndTheWindowKeepsWorking) {
    TFormPLVersionChecker* form = Create();
    form->ButtonDownload->OnClick = [](TObject*) {
        throw EInOutError("Cannot create file \"/x/a.zip\". Permission denied");
    };
    // The exception does not come out of Click: it is caught on the way and its message shown in a
    // box, so the test simply goes on.
    form->ButtonDownload->Click();
    EXPECT_EQ(user.Texts(), QStringList{"Cannot create file \"/x/a.zip\". Permission denied"});
    EXPECT_FALSE(Application->Terminated());
    form->ButtonClose->Click();
    EXPECT_TRUE(Application->Terminated());
}

// A download client that counts its own end.
struct CountedClient : tMyHttp {
    // The counter belongs to the test and is held by reference, so it has to live longer than the
    // client.
    explicit CountedClient(int& freed) : fFreed(freed) {}
    ~CountedClient() override { ++fFreed; }
    int& fFreed;
};

TEST_F(Window, CloseAbortsRunningDownloadsWithoutAReportAndFreesThem) {
    TestHttpServer server;
    const QByteArray firstPiece(3000, 'z');
    // Two kinds of running download: a.zip gets its first 3000 bytes and then nothing more, b.zip
    // gets no answer at all. A third client, idle.zip, is queued but never started.
    server.ServeStallAfter("/downloads/version5/a.zip", firstPiece);
    server.ServeStall("/downloads/version5/b.zip");
    TFormPLVersionChecker* form = Create();

    int freed = 0;
    QStringList done;
    for (const QString name : {"a.zip", "b.zip", "idle.zip"}) {
        auto* client = new CountedClient(freed);
        client->filename = name;
        client->URL = server.Url("/downloads/version5/" + name);
        // fmCreate makes the file at once, before any byte arrives. That is why b.zip exists at
        // the end although the server sent nothing for it.
        client->RcvdStream = new TFileStream(form->download_folder + name, fmCreate);
        // The handler should never run. If it does, the name, code and stream state it notes make
        // the failed comparison tell which client reported, and in what condition.
        client->OnRequestDone = [&done, client](TObject*, THttpRequest, uint16_t errCode) {
            done << QString("%1 %2 %3")
                        .arg(client->filename)
                        .arg(errCode)
                        .arg(client->RcvdStream ? "with stream" : "without stream");
        };
        form->downloadlist->AddObject(name, client);
        if (name != "idle.zip")
            client->GetASync();
    }
    // An entry with no client attached: ending the queue has to pass over it instead of using its
    // object.
    form->downloadlist->Add("no client");
    // Both requests have reached the server and a.zip's first piece is on the disk before the
    // click. Otherwise Close could come before the downloads were really running, and the test
    // would show little.
    ASSERT_TRUE(PumpUntil([&] {
        return server.RequestCount() == 2 &&
               QFileInfo(form->download_folder + "a.zip").size() == firstPiece.size();
    }));

    form->ButtonClose->Click();
    // A cancelled download is no failed one: no handler hears of it.
    EXPECT_EQ(done, QStringList());
    // Four entries stood in the queue but only three had a client. All are gone when Click
    // returns, with no further turn of the event loop.
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(form->downloadlist->Count(), 0);
    // Aborting keeps the part already received; the file is neither removed nor emptied.
    EXPECT_EQ(QFileInfo(form->download_folder + "a.zip").size(), firstPiece.size());
    EXPECT_TRUE(QFileInfo::exists(form->download_folder + "b.zip"));
    EXPECT_TRUE(Application->Terminated());
    // Gives network events still waiting in the loop a chance to arrive, so that a late report
    // would show.
    PumpFor(100);
    EXPECT_EQ(done, QStringList()); // nor later, from a freed client
}

TEST_F(Window, HidingTheWindowClearsTheQueueAndDestroyingItFreesLeftoverClients) {
    TestHttpServer server;
    server.ServeStall("/downloads/version5/a.zip");
    TFormPLVersionChecker* form = Create();
    int freed = 0;
    auto* client = new CountedClient(freed);
    client->URL = server.Url("/downloads/version5/a.zip");
    form->downloadlist->AddObject("a.zip", client);
    client->GetASync();
    // The window was never shown, so its hide handler is called directly. It frees the client in
    // the middle of its request.
    form->FormHide(form);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(form->downloadlist->Count(), 0);

    // Closed by its close box while a download runs: the queue is still ended at destruction.
    auto* leftover = new CountedClient(freed);
    leftover->URL = server.Url("/downloads/version5/a.zip");
    form->downloadlist->AddObject("a.zip", leftover);
    leftover->GetASync();
    form->Widget()->close();
    EXPECT_TRUE(Application->Terminated());
    // Closing the window has asked for the end of the program, but the second client still lives.
    // Only the destruction of the form, below, ends the queue.
    EXPECT_EQ(freed, 1);
    form->Free();
    EXPECT_EQ(freed, 2);
}

// ---- the main program at exit ---------------------------------------------

// Runs a tool of the machine (the real minisign) and waits for it.
void RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started fails here as well. ASSERT leaves just this helper: the
    // caller goes on, with the failure recorded.
    ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Adds key pairs and a replaceable main program to the window tests. A test writes the script,
// then signs it, then calls CloseWindow, which also keeps that window's boxes and stderr text for
// later checks.
class MainProgram : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        keys = temp.path() + "/keys";
        QDir().mkpath(keys);
        // -W makes a key without a password; otherwise minisign would ask for one and the run
        // would hang until the time limit.
        RunTool("minisign", {"-G", "-W", "-p", keys + "/maker.pub", "-s", keys + "/maker.key"});
        // A pair just as valid as the first but not the one named below, for the case of a file
        // signed by somebody else.
        RunTool("minisign", {"-G", "-W", "-p", keys + "/other.pub", "-s", keys + "/other.key"});
        qputenv("PELLORAN_TRUSTED_KEY", (keys + "/maker.pub").toLocal8Bit());
        mainProgram = programFolder + "/pelloran.exe";
        marker = temp.path() + "/started";
    }
    void WriteExecutable(const QByteArray& script) {
        WriteTestFile(mainProgram, script);
        // The system does not start a file that lacks the execute permission, whatever its
        // signature.
        QFile::setPermissions(mainProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A stand-in for the main program that notes its working folder and argument count.
    void WriteMainProgram() {
        // The note is written under another name and then renamed, so the marker appears complete.
        // CloseWindow reads it as soon as it exists and could otherwise catch a half-written one.
        // A start in the program folder with no arguments notes that folder followed by "|0".
        WriteExecutable("#!/bin/sh\nprintf '%s|%s' \"$PWD\" \"$#\" > \"" + marker.toLocal8Bit() +
                        ".part\"\nmv \"" + marker.toLocal8Bit() + ".part\" \"" +
                        marker.toLocal8Bit() + "\"\n");
    }
    void Sign(const QString& key) {
        // The signature lands beside the file as pelloran.exe.minisig and covers the content of
        // this moment, so the file has to be written before it is signed.
        RunTool("minisign", {"-S", "-s", keys + "/" + key + ".key", "-m", mainProgram});
    }
    // Creates and destroys the window; answers what the started program noted, if anything.
    // The boxes and the stderr text of this one window are kept in closeBoxes and closeStderr.
    QString CloseWindow(const std::function<void(TFormPLVersionChecker*)>& meanwhile = {}) {
        // A marker left by an earlier window would pass for a start by this one.
        QFile::remove(marker);
        // The sandbox collects boxes over the whole test; the count taken here lets closeBoxes
        // begin with this window's first one.
        const qsizetype boxesBefore = user.Boxes().size();
        testing::internal::CaptureStderr();
        TFormPLVersionChecker* form = Create();
        // Runs between creation and closing, the one moment at which a test can change the form's
        // state, for example set bad_download.
        if (meanwhile)
            meanwhile(form);
        form->ButtonClose->Click();
        // The form is destroyed before the wait begins, so a start is seen whether the click or
        // the destruction causes it.
        form->Free();
        closeStderr = testing::internal::GetCapturedStderr();
        closeBoxes = user.Boxes().mid(boxesBefore);
        // That nothing starts can only be shown by waiting, so each such case takes the full 1500
        // ms. A script that does run ends the wait as soon as its marker is there.
        if (!PumpUntil([&] { return QFileInfo::exists(marker); }, 1500))
            return "not started";
        QFile noted(marker);
        noted.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(noted.readAll());
    }
    // No box and no line on stderr tell of the main program's signature.
    void ExpectNothingSaidOfTheSignature(const char* what) {
        // Other boxes are allowed, such as creation's own error; only one that names the main
        // program counts as a failure.
        for (const TMessageBoxRequest& box : closeBoxes)
            EXPECT_FALSE(box.text.contains("pelloran.exe"))
                << what << ": " << box.text.toStdString();
        EXPECT_EQ(closeStderr.find("signature"), std::string::npos) << what << ": " << closeStderr;
    }

    QString keys, mainProgram, marker;
    QList<TMessageBoxRequest> closeBoxes;
    std::string closeStderr;
};

TEST_F(MainProgram, ASignedMainProgramStartsInItsFolderWithoutArguments) {
    WriteMainProgram();
    Sign("maker");
    EXPECT_EQ(CloseWindow(), programFolder + "|0");
    EXPECT_TRUE(closeBoxes.isEmpty());
    ExpectNothingSaidOfTheSignature("signed");
}

TEST_F(MainProgram, NothingStartsWithoutAValidSignatureOrAfterABadDownload) {
    // Run, the changed file leaves an empty marker, which CloseWindow does not take for "not
    // started".
    const QByteArray tampered = "#!/bin/sh\ntouch \"" + marker.toLocal8Bit() + "\"\n";
    const QString told = u'"' + mainProgram + "\" was not started: its signature does not verify.";
    // prepare sets up the file and its signature, badDownload is copied into the form before it
    // closes, and userIsTold says whether a box and a line on stderr must appear.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool badDownload;
        bool userIsTold;
    };
    const std::vector<Case> cases = {
        {"unsigned", [&] { WriteMainProgram(); }, false, true},
        {"another key",
         [&] {
             WriteMainProgram();
             Sign("other");
         },
         false, true},
        {"changed after signing",
         [&] {
             WriteMainProgram();
             Sign("maker");
             // Replaces the content but leaves the signature file of the old content in place, so
             // a signature is found and does not match.
             WriteExecutable(tampered);
         },
         false, true},
        {"no main program", [] {}, false, false},
        // A bad download ends before the signature is looked at, so even an unsigned file
        // stays unmentioned.
        {"bad download, signed",
         [&] {
             WriteMainProgram();
             Sign("maker");
         },
         true, false},
        {"bad download, unsigned", [&] { WriteMainProgram(); }, true, false},
    };
    for (const Case& c : cases) {
        // File and signature both go before each case. WriteMainProgram writes the same bytes each
        // time, so a signature left by "bad download, signed" would fit the file of the next case,
        // which is meant to be unsigned.
        QFile::remove(mainProgram);
        QFile::remove(mainProgram + ".minisig");
        c.prepare();
        EXPECT_EQ(
            CloseWindow([&](TFormPLVersionChecker* form) { form->bad_download = c.badDownload; }),
            "not started")
            << c.what;
        if (c.userIsTold) {
            ASSERT_EQ(closeBoxes.size(), 1) << c.what;
            EXPECT_EQ(closeBoxes[0].type, mtError) << c.what;
            EXPECT_EQ(closeBoxes[0].buttons, TMsgDlgButtons{mbOK}) << c.what;
            EXPECT_EQ(closeBoxes[0].text, told) << c.what;
            // The same text must also stand on stderr, up to the end of its line.
            EXPECT_NE(closeStderr.find(told.toStdString() + "\n"), std::string::npos)
                << c.what << ": " << closeStderr;
        } else {
            EXPECT_TRUE(closeBoxes.isEmpty()) << c.what;
            ExpectNothingSaidOfTheSignature(c.what);
        }
    }

    // The counterpart to the cases above: with the same set-up and a good signature the program
    // does start, so their "not started" did not come from a broken fixture.
    WriteMainProgram();
    Sign("maker");
    EXPECT_EQ(CloseWindow(), programFolder + "|0") << "the same file once more, no bad download";
    EXPECT_TRUE(closeBoxes.isEmpty());
}

TEST_F(MainProgram, NothingStartsWhenTheWindowCouldNotBeCreated) {
    WriteMainProgram();
    Sign("maker");
    qputenv("HOME", (temp.path() + "/nobody").toLocal8Bit());
    // The form exists although its creation failed, so it is clicked and freed like any other.
    // Even a good signature must not lead to a start then.
    EXPECT_EQ(CloseWindow(), "not started") << "signed";
    // Creation's own error box is all the user sees: the main program is not looked at.
    QFile::remove(mainProgram + ".minisig");
    EXPECT_EQ(CloseWindow(), "not started") << "unsigned";
    ExpectNothingSaidOfTheSignature("unsigned");
    ExitCode = 0;
}

// ---- start-up and exit -----------------------------------------------------

TEST_F(Window, UnitsStartBeforeTheWindowAndStopAfterIt) {
    // Emptied first, so that both words found below must come from StartUnits.
    TrueBoolStrs.clear();
    StartUnits();
    EXPECT_EQ(TrueBoolStrs, (QStringList{"Yes", "true"}));
    EXPECT_NE(PendingLog, nullptr);
    ASSERT_NE(DownLoadsList, nullptr);
    EXPECT_EQ(DownLoadsList->Count(), 0);
    // Stopping must also set the globals back to null, not merely free what they point to.
    StopUnits();
    EXPECT_EQ(PendingLog, nullptr);
    EXPECT_EQ(DownLoadsList, nullptr);
    // Created as an empty list and never changed: nothing is written beside the program.
    EXPECT_EQ(QDir(programFolder).entryList(QDir::Files), QStringList{});
}

TEST_F(Window, TheMainBlockRunsUntilTheWindowCloses) {
    QStringList events;
    // The timer fires once the event loop runs, which happens inside the main block below. That
    // call returns only after the window has closed, so this click is what lets the test go on.
    QTimer::singleShot(0, qApp, [&] {
        ASSERT_NE(FormPLVersionChecker, nullptr);
        events << (FormPLVersionChecker->Widget()->isVisible() ? "shown" : "hidden");
        FormPLVersionChecker->ButtonClose->Click();
    });
    EXPECT_EQ(Pelloran_version_check_Main(), 0);
    EXPECT_EQ(events, QStringList{"shown"});
    // The main block cleans up after itself: the global form pointer is null again and Application
    // owns no component.
    EXPECT_EQ(FormPLVersionChecker, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST_F(Window, TheMainBlockEndsWithAnErrorStatusWithoutADocumentsFolder) {
    // Here HOME is missing altogether instead of naming a folder that does not exist; message and
    // status are the same, and the status comes back as the main block's result.
    qunsetenv("HOME");
    EXPECT_EQ(Pelloran_version_check_Main(), 1);
    EXPECT_EQ(user.Texts(), QStringList{"Couldn't find My Documents folder location."});
    ExitCode = 0;
}

} // namespace
