#include "app/pelloran_version_checkerU_new.h"

#include "internet/version_check_utils.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/Descriptors.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "shared/PL5_installable_files_types.h"

#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace {

const QString sFailedToCreate = QStringLiteral("Failed to create");
const QString sArchivePath = QStringLiteral("/downloads/version5/");
const QString sInstallHint = QStringLiteral("(1) Make sure Pelloran isn't running.") + QChar(13) +
                             QStringLiteral("(2) Press Install to unzip the downloads");
constexpr QChar kCarriageReturn = QChar(13);

bool IsSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// How many downloads may run at once with the descriptors free now; at least one, so that the
// queue moves on even when the reserve is already spent.
int DownloadBudget() {
    const int64_t budget = (FreeDescriptors() - kDescriptorReserve) / kDescriptorsPerDownload;
    return int(std::clamp<int64_t>(budget, 1, INT_MAX));
}

} // namespace

// Encoding keeps the name a single path segment: "a b.zip" becomes "a%20b.zip", and a slash would
// become "%2F".
QString ArchiveURL(const QString& archiveName) {
    return QStringLiteral("http://") + PelloranServerHost() + sArchivePath +
           QString::fromLatin1(QUrl::toPercentEncoding(archiveName));
}

void TFormPLVersionChecker::ButtonDownloadClick(TObject*) {
    // With nothing queued no completion would ever take the hourglass back.
    if (!downloadlist || downloadlist->Count() == 0)
        return;
    if (!ForceDirectories(download_folder)) {
        MessageDlg(sFailedToCreate + kCarriageReturn + download_folder, mtError, {mbOK}, 0);
        return;
    }
    ButtonDownload->SetEnabled(false);
    successfully_downloaded = 0;
    Screen->SetCursor(crHourGlass);
    fStarts = {.budget = DownloadBudget(), .queue = fStarts.queue};
    StartWhileBudgetAllows();
}

void TFormPLVersionChecker::StartWhileBudgetAllows() {
    while (!fStarts.stopped && fStarts.running < fStarts.budget &&
           fStarts.next < downloadlist->Count()) {
        const int index = fStarts.next++;
        try {
            if (StartDownload(index))
                ++fStarts.running;
        } catch (...) {
            fStarts.stopped = true;
            throw;
        }
    }
}

void TFormPLVersionChecker::DownloadEnded() {
    fStarts.running = std::max(0, fStarts.running - 1);
    if (fStarts.stopped || fStarts.next >= downloadlist->Count())
        return;
    // Queued on the window itself: the call goes with the window, and an error of the start
    // reaches the application's handler as one of any event would.
    const uint64_t queue = fStarts.queue;
    QMetaObject::invokeMethod(
        Widget(),
        [this, queue] {
            CallEventHandler([this, queue] {
                if (queue == fStarts.queue)
                    StartWhileBudgetAllows();
            });
        },
        Qt::QueuedConnection);
}

bool TFormPLVersionChecker::StartDownload(int index) {
    auto* client = static_cast<tMyHttp*>(downloadlist->Objects(index));
    const QString name = downloadlist->Strings(index);
    if (!client || !IsPlainFileName(name))
        return false;
    client->RcvdStream =
        new TReplacingFileStream(IncludeTrailingPathDelimiter(download_folder) + name);
    client->URL = ArchiveURL(name);
    client->Proxy = fPageProxy;
    client->ProxyPort = fPageProxyPort;
    client->OnDocData = [this](TObject* sender, const char* buffer, int len) {
        DownloadData(sender, buffer, len);
    };
    client->OnRequestDone = [this](TObject* sender, THttpRequest request, uint16_t errCode) {
        DownloadDone(sender, request, errCode);
    };
    client->GetASync();
    return true;
}

void TFormPLVersionChecker::DownloadData(TObject*, const char*, int) {
    // The bar shows activity, not progress: with a maximum of 100 and a step of 10, the piece that
    // follows 100 shows 10.
    if (ProgressBarVertical->Position() >= ProgressBarVertical->Max())
        ProgressBarVertical->SetPosition(0);
    ProgressBarVertical->SetPosition(ProgressBarVertical->Position() + ProgressBarVertical->Step());
}

void TFormPLVersionChecker::DownloadDone(TObject* Sender, THttpRequest, uint16_t ErrCode) {
    auto* client = static_cast<tMyHttp*>(Sender);
    const uint16_t errCode = FinishReceivingFile(client, ErrCode);
    // The client has closed its socket and the file is closed: both descriptors are free.
    DownloadEnded();
    if (errCode != 0)
        MessageDlg(QStringLiteral("error no. ") + IntToStr(errCode) + QStringLiteral(" reported"),
                   mtWarning, {mbOK}, 0);
    // While the box was open Connect or Close may have ended this run: its client no longer
    // belongs to the queue, and its end must not count in the queue that followed.
    if (downloadlist->IndexOfObject(client) < 0)
        return;

    for (int i = 0; i < CheckListBox1->Count(); ++i) {
        if (CheckListBox1->ItemData(i) == client->Tag &&
            CheckListBox1->Items(i) == client->filename) {
            CheckListBox1->SetState(i, errCode == 0 ? cbChecked : cbGrayed);
            break;
        }
    }
    if (errCode == 0 && client->Tag >= 1 && client->Tag <= StringGrid1->RowCount() - 1)
        CountReceived(client);
    CheckAllDownloaded();
}

uint16_t TFormPLVersionChecker::FinishReceivingFile(tMyHttp* client, uint16_t errCode) {
    // Takes the stream over from the client; unless Commit succeeds below, the received data is
    // dropped when this goes out of scope.
    const std::unique_ptr<TStream> stream(client->RcvdStream);
    client->RcvdStream = nullptr;
    // A completed exchange with an error status brought an error page, not the archive.
    if (errCode == 0 && !IsSuccessStatus(client->StatusCode()))
        errCode = uint16_t(client->StatusCode());
    auto* file = dynamic_cast<TReplacingFileStream*>(stream.get());
    // A 404 answer arrives with error code 0, leaves the check above as 404 and so is not
    // committed.
    if (errCode == 0 && file) {
        try {
            file->Commit();
        } catch (const EStreamError&) {
            errCode = httperrWriteFailed;
        }
    }
    return errCode;
}

void TFormPLVersionChecker::CountReceived(const tMyHttp* client) {
    // The bar keeps the sum within its range.
    const int64_t position = int64_t(ProgressBarMain->Position()) + client->size;
    // Adding in 64 bits prevents a wrap: 2,000,000,000 plus 500,000,000 is held at 2,147,483,647.
    ProgressBarMain->SetPosition(int(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
    ++successfully_downloaded;
    // Must follow the bar's move, because the kilobytes shown are its maximum less its position.
    ShowRemainingDownloads(downloadlist->Count() - successfully_downloaded);
}

void TFormPLVersionChecker::CheckAllDownloaded() {
    // Without the first test an empty queue would pass as complete, 0 being equal to 0.
    if (successfully_downloaded <= 0 || successfully_downloaded != downloadlist->Count())
        return;
    Screen->SetCursor(crDefault);
    ButtonInstall->SetEnabled(true);
    MessageDlg(sInstallHint, mtInformation, {mbOK}, 0);
}
