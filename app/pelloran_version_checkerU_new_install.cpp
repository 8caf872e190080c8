#include "app/pelloran_version_checkerU_new.h"
#include "app/pelloran_version_checkerU_new_table.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "shared/PL5_installable_files_types.h"

#include <QHash>
#include <QSignalBlocker>

namespace {

const QString sOccasionalLibrary = QStringLiteral("pl5occasional.dll");
const QString sIniExtension = QStringLiteral(".ini");

} // namespace

void TFormPLVersionChecker::ButtonInstallClick(TObject*) {
    // The reader lets the window's messages through while it extracts; clicks on the actions
    // are not acted on meanwhile, as there is one reader and one file table. The buttons keep
    // their look.
    const QSignalBlocker connectHeld(ButtonConnect->Widget());
    // The blockers release the signals when they go out of scope, so also after Cancel or when the
    // reader raises an error.
    const QSignalBlocker downloadHeld(ButtonDownload->Widget());
    const QSignalBlocker installHeld(ButtonInstall->Widget());
    // The maximum doubles as the count of ticked archives, so it has to start at 0: three ticks
    // ask about "the 3 checked files".
    ProgressBarMain->SetMax(0);
    ProgressBarMain->SetPosition(0);
    const auto installed = std::make_unique<TStringList>();
    for (int i = 0; i < CheckListBox1->Count(); ++i)
        if (CheckListBox1->State(i) == cbChecked)
            ProgressBarMain->SetMax(ProgressBarMain->Max() + 1);

    if (MessageDlg(QStringLiteral("Install the ") + IntToStr(ProgressBarMain->Max()) +
                       QStringLiteral(" checked files?"),
                   mtConfirmation, {mbYes, mbCancel}, 0) != mrYes)
        return;

    QString currentMember;
    const int items = CheckListBox1->Count();
    for (int i = 0; i < items; ++i) {
        if (CheckListBox1->State(i) != cbChecked)
            continue;
        const QString zipPath = download_folder + CheckListBox1->Items(i);
        // An archive adds at most one name, that of its last handled member; a missing archive
        // adds none, yet the bar still advances.
        if (FileExists(zipPath) && InstallZip(zipPath, currentMember))
            installed->Add(currentMember);
        ProgressBarMain->SetPosition(ProgressBarMain->Position() + 1);
    }

    // The entries are the loop's work list and may be cleared only after it.
    CheckListBox1->Clear();
    installed->SetCaseSensitive(false);
    installed->Sort();
    for (int i = 0; i < installed->Count(); ++i)
        CheckListBox1->AddItem((*installed)[i] + QStringLiteral(" installed"));
    ButtonInstall->SetEnabled(false);
    ButtonClose->Font()->SetStyle({fsBold});
    ButtonClose->SetCaption(QStringLiteral("Done!"));
}

bool TFormPLVersionChecker::InstallZip(const QString& zipPath, QString& currentMember) {
    bool written = false;
    VCLUnZip1->SetZipName(zipPath);
    VCLUnZip1->ReadZip();
    VCLUnZip1->DoAll = false;
    VCLUnZip1->DestDir = ExcludeTrailingFolderDelimiter(extract_folder_prog);
    VCLUnZip1->RecreateDirs = false;
    VCLUnZip1->RetainAttributes = true;

    const QString archiveName = ExtractFileName(zipPath);
    const int rows = StringGrid1->RowCount();
    // The row that MarkRow finds for each name, looked up once: the names stay as they are
    // while the archive is installed (Connect is held), and a scan per member would make a
    // large table quadratic.
    const QHash<QString, int> markedRows = FirstRowOfEachName();

    for (int row = 1; row < rows; ++row) {
        // The reader takes "*" and "?" in a listed name as wildcards: a name that is no plain
        // file name could select members that were never listed.
        const QString name = StringGrid1->Cells(colFileName, row);
        if (StringGrid1->Cells(colMark, row) != sMarkUpdate ||
            !SameText(StringGrid1->Cells(colArchive, row), archiveName) || !IsPlainFileName(name))
            continue;
        skipping_file = false;
        VCLUnZip1->DestDir = ExcludeTrailingFolderDelimiter(FolderFor(name));
        VCLUnZip1->FilesList().Clear();
        VCLUnZip1->FilesList().Add(name);
        currentMember = name;
        VCLUnZip1->OverwriteMode = OverwriteModeFor(name);
        if (VCLUnZip1->OverwriteMode == TUZOverwriteMode::Always) {
            try {
                written = VCLUnZip1->UnZip() > 0;
            } catch (const EVCLZipException&) {
                ReportBadDownload(archiveName);
                written = false;
            }
        } else {
            written = VCLUnZip1->UnZip() > 0;
        }
        SetMark(markedRows.value(name), false, written, !written && !skipping_file, skipping_file);
    }
    return written;
}

void TFormPLVersionChecker::ReportBadDownload(const QString& archiveName) {
    MessageDlg(QStringLiteral("problem with download file ") + archiveName + u'\r' +
                   QStringLiteral("Quit and re-install."),
               mtWarning, {mbOK}, 0);
    // Set before the program is asked to end, since the exit path reads it to decide whether to
    // start the main program.
    bad_download = true;
    Application->Terminate();
}

TUZOverwriteMode TFormPLVersionChecker::OverwriteModeFor(const QString& fileName) const {
    // Both comparisons ignore case, so "Setup.INI" is kept as well.
    if (SameText(ExtractFileExt(fileName), sIniExtension) || SameText(fileName, sOccasionalLibrary))
        return TUZOverwriteMode::Never;
    return TUZOverwriteMode::Always;
}

void TFormPLVersionChecker::VCLUnZip1SkippingFile(TObject*, TSkipReason Reason,
                                                  const QString& FName, int32_t, bool&) {
    const QString text = QStringLiteral("Skipping ") + ExtractFileName(FName);
    switch (Reason) {
    case srBadPassword:
        MessageDlg(text + QStringLiteral(": password"), mtWarning, {mbOK}, 0);
        break;
    // No box here, as keeping an existing file is expected. The other reasons leave the flag
    // clear, so their rows end as "error" when nothing was written.
    case srNoOverwrite:
        skipping_file = true;
        break;
    case srFileOpenError:
        MessageDlg(text + QStringLiteral(": file open"), mtWarning, {mbOK}, 0);
        break;
    case srCreateError:
        MessageDlg(text + QStringLiteral(": creating"), mtWarning, {mbOK}, 0);
        break;
    }
}
