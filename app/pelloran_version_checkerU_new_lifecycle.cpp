#include "app/pelloran_version_checkerU_new.h"

#include "internet/proxiesU.h"
#include "platform/codesign/CodeSign.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/ShellExecute.h"
#include "platform/vcl/Dialogs.h"
#include "shared/user_and_system_utils.h"

#include <exception>

TFormPLVersionChecker* FormPLVersionChecker = nullptr;

namespace {

// One text for the box and the terminal, so a user reporting either quotes the same words.
QString NotStartedUnverifiedText(const QString& mainProgram) {
    return u'"' + mainProgram +
           QStringLiteral("\" was not started: its signature does not verify.");
}

} // namespace

void TFormPLVersionChecker::FormCreate(TObject*) {
    bad_download = false;
    connected_to_internet = false;
    connected_to_URL = false;

    // A "ProxyServer" value that is no text is reported once the window is complete: a window
    // left half made would run Connect on empty folders and without its download queue.
    std::exception_ptr proxyError;
    QString host, port;
    try {
        GetProxyFromRegistry(host, port);
    } catch (...) {
        proxyError = std::current_exception();
    }
    EditProxy->SetText(host);
    EditProxyPort->SetText(port);

    StatusBar1->SetSimpleText(QString());
    EditFolderPelloran->SetText(ExtractFilePath(Application->ExeName()));
    ReadOtherFolder();

    download_folder = IncludeTrailingPathDelimiter(EditFolderPelloran->Text());
    pelloran_folder = IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName()));
    extract_folder_docs = EditFolderDocsPL->Text();
    if (!DirectoryExists(extract_folder_docs))
        ForceDirectories(extract_folder_docs);
    extract_folder_prog = IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName()));
    downloadlist = std::make_unique<TStringList>();
    logging = ParamStr(1) == QStringLiteral("/log");

    if (proxyError)
        std::rethrow_exception(proxyError);
}

void TFormPLVersionChecker::ReadOtherFolder() {
    try {
        QString otherFolder;
        ReadSettingsFolder(otherFolder);
        EditFolderDocsPL->SetText(otherFolder);
        if (EditFolderDocsPL->Text().isEmpty())
            EditFolderDocsPL->SetText(DefaultSettingsFolder());
    } catch (...) {
        // Without the documents folder the window has no "other" folder to work with: Connect
        // and Install would use empty paths, so the error is reported and the program ends
        // without showing the window.
        creation_failed = true;
        ExitCode = 1;
        Application->Terminate();
        throw;
    }
}

void TFormPLVersionChecker::FormShow(TObject*) {}

void TFormPLVersionChecker::FormActivate(TObject*) {
    ButtonConnectClick(this);
}

void TFormPLVersionChecker::FormHide(TObject*) {
    ClearDownloads();
}

void TFormPLVersionChecker::ButtonCloseClick(TObject*) {
    ClearDownloads();
    Close();
}

void TFormPLVersionChecker::ClearDownloads() {
    if (!downloadlist || fClearingDownloads)
        return;
    fClearingDownloads = true;
    fStarts = {.queue = fStarts.queue + 1};
    for (int i = 0; i < downloadlist->Count(); ++i) {
        auto* client = static_cast<tMyHttp*>(downloadlist->Objects(i));
        if (!client)
            continue;
        delete client->RcvdStream;
        client->RcvdStream = nullptr;
        // A cancelled download is no failed one: it ends without a report. DownloadDone may be
        // waiting in a box for this client, which is then freed once that handler returns.
        client->Release();
        downloadlist->SetObjects(i, nullptr);
    }
    downloadlist->Clear();
    fClearingDownloads = false;
}

void TFormPLVersionChecker::ReleaseDownloadList() {
    // Clients still queued (the window was closed by its close box) are ended too, so no
    // request outlives the window.
    ClearDownloads();
    downloadlist.reset();
}

void TFormPLVersionChecker::FormDestroy(TObject*) {
    ReleaseDownloadList();
    if (bad_download || creation_failed)
        return;
    // Only a main program whose signature verifies is started.
    const QString mainProgram =
        IncludeTrailingPathDelimiter(pelloran_folder) + QStringLiteral("pelloran.exe");
    if (VerifyCodeSignature(mainProgram)) {
        RunFile(mainProgram, pelloran_folder, QString(), false);
        return;
    }
    // The user would otherwise see the updater close and the suite not come up. A folder
    // without the main program has nothing to start and is no fault. The terminal line comes
    // first, so it is written even when the box is never answered.
    if (FileExists(mainProgram)) {
        const QString text = NotStartedUnverifiedText(mainProgram);
        ReportToStderr(text);
        MessageDlg(text, mtError, {mbOK}, 0);
    }
}

bool RunFile(const QString& file, const QString& directory, const QString& parameters,
             bool hidden) {
    TShellExecuteInfo info;
    info.file = file;
    info.directory = directory;
    info.parameters = parameters;
    info.hidden = hidden;
    return ShellExecuteEx(info);
}
