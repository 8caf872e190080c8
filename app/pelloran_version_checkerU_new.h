#pragma once
// The update window: its controls, the fields that every action of the window shares, the
// download client, and the window's lifecycle from creation to the start of the main program.
// The definitions are spread by action: _layout (the controls as designed), _lifecycle
// (creation, activation, hide, close, destroy, the main program's start), _connect (Connect and
// the file table), _decision (the update decision and the check log), _download (Download),
// _install (Install), _browse (the two folder buttons).

#include "app/name_index.h"
#include "app/update_decision.h"
#include "platform/net/HttpCli.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckLst.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/zip/VCLUnZip.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

// One archive's download: the archive's name and its size in bytes from the versions page;
// Tag holds the file-table row of the first marked file that the archive carries.
class tMyHttp : public THttpCli {
public:
    QString filename;
    int32_t size = 0;
};

// Descriptors that the window, its boxes and the display connection may still open while
// downloads hold the rest: painting a box needs some, and without them the window freezes.
inline constexpr int64_t kDescriptorReserve = 128;
// What one running download holds: its socket and its receiving file.
inline constexpr int64_t kDescriptorsPerDownload = 2;

class TFormPLVersionChecker : public TForm {
public:
    explicit TFormPLVersionChecker(TComponent* owner);

    // ---- controls, in the order of the layout ----
    TStringGrid* StringGrid1;
    TPanel* PanelMain;
    TGroupBox* GroupBoxMain;
    TLabel* Label3;
    TEdit* EditFolderPelloran;
    TSpeedButton* SpeedButtonProgs;
    TLabel* Label4;
    TEdit* EditFolderDocsPL;
    TSpeedButton* SpeedButtonNonProg;
    TGroupBox* GroupBoxCache;
    TLabel* Label1;
    TEdit* EditProxy;
    TLabel* Label2;
    TEdit* EditProxyPort;
    TPanel* Panel2;
    TCheckListBox* CheckListBox1;
    TPanel* Panel4;
    TProgressBar* ProgressBarVertical;
    TButton* ButtonConnect;
    TButton* ButtonDownload;
    TButton* ButtonInstall;
    TButton* ButtonClose;
    TPanel* PanelBottom;
    TProgressBar* ProgressBarMain;
    TStatusBar* StatusBar1;
    // The ZIP reader of Install; it lets the window's messages through while it extracts.
    std::unique_ptr<TVCLUnZip> VCLUnZip1;

    // ---- events ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormActivate(TObject* Sender);
    void FormHide(TObject* Sender);
    // Ends the download queue; then, unless creation failed or a download was bad, starts the
    // main program if its signature verifies, else names an existing one in an error box and
    // on stderr.
    void FormDestroy(TObject* Sender);
    void ButtonCloseClick(TObject* Sender);
    void ButtonConnectClick(TObject* Sender);
    // Both folder buttons: lets the user pick a folder for the rest of the run, the other folder
    // for SpeedButtonNonProg, the download folder for any other sender; a cancel changes nothing.
    void ButtonBrowseClick(TObject* Sender);
    void StringGrid1SelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
    // Install, after the user confirmed it: the marked members of every ticked archive into
    // their folders; the check list then lists what was installed. Errors of the reader that
    // this action does not handle pass to the application's error box.
    void ButtonInstallClick(TObject* Sender);
    // Warns of a skipped member ("Skipping NAME: password" / ": file open" / ": creating");
    // a member that may not be overwritten only sets skipping_file.
    void VCLUnZip1SkippingFile(TObject* Sender, TSkipReason Reason, const QString& FName,
                               int32_t FileIndex, bool& Retry);

    // Ends the download queue: every client loses its stream (a partly received archive is
    // dropped, an earlier complete copy stays), is aborted without reporting and freed (once
    // its handler returns, when one is running); then the list is emptied.
    void ClearDownloads();

    // ---- downloads ----
    // Starts every queued archive into the download folder, at once where the free descriptors
    // allow, else each later one as an earlier one ends; an error box when that folder cannot
    // be created. Raises the file-creation error of a receiving file, and no later archive
    // starts (one that a deferred start meets goes to the application's handler).
    void ButtonDownloadClick(TObject* Sender);
    // A piece of some archive arrived: the activity bar moves one step.
    void DownloadData(TObject* Sender, const char* Buffer, int Len);
    // One archive ended: its file kept (complete 2xx answer) or dropped, a warning box on
    // failure, its check-list entry, the main bar, the count and the status text.
    void DownloadDone(TObject* Sender, THttpRequest RqType, uint16_t ErrCode);
    // When every queued archive has arrived: default cursor, Install enabled, the hint box.
    void CheckAllDownloaded();

    // ---- the file table ----
    // Everything after a fetched page: the table, its marks, the queue and the status text.
    void ProcessPage();
    // Fills rows 1 to n from the sorted versions-page lines; the archive sizes give the
    // "zip size" column.
    void FillGrid(const TStringList& lines, const TStringList& archiveSizes);
    // Marks the first row that carries the file name (matched exactly): "OK", or the first
    // of failed ("error"), skipped ("skip"), marked ("*"), ok ("new") that is set.
    void MarkRow(const QString& fileName, bool marked, bool ok, bool failed, bool skipped);
    // Where a file of that name is installed: the "other" folder for its types, else the
    // program folder; as stored, with or without a trailing delimiter.
    QString FolderFor(const QString& fileName) const;
    // One client per archive of a row marked "*", for the archive's first such row.
    void QueueDownloads();

    // ---- fields ----
    // The download queue: archive name -> its tMyHttp client, which the window owns.
    std::unique_ptr<TStringList> downloadlist;
    int32_t successfully_downloaded = 0;
    // The running program's folder, with a trailing delimiter.
    QString pelloran_folder;
    // The "other" folder, as the edit showed it.
    QString extract_folder_docs;
    // Where program files go: the running program's folder, with a trailing delimiter.
    QString extract_folder_prog;
    // Where archives are downloaded to and read from, with a trailing delimiter.
    QString download_folder;
    // The ZIP reader failed while extracting: the main program is not started at exit.
    bool bad_download = false;
    // Started with "/log": the check log is written.
    bool logging = false;
    bool skipping_file = false;
    bool connected_to_internet = false;
    bool connected_to_URL = false;
    // The documents folder could not be found at creation: the program ends without starting
    // anything.
    bool creation_failed = false;

    // ---- install ----
    // Extracts the archive's rows marked "*" and marks them "new", "skip" or "error"; answers
    // whether the last handled member was written, whose name it leaves in currentMember.
    // ReadZip's errors, and the reader's errors that Install does not handle, pass on.
    bool InstallZip(const QString& zipPath, QString& currentMember);
    // Never for ".ini" files and the occasional library, which are never replaced; else Always.
    TUZOverwriteMode OverwriteModeFor(const QString& fileName) const;

    // ---- update decision and check log ----
    // Whether the installed copy at `path` must be replaced, judged from the row's texts of the
    // versions page: current version, installed version ("yours"), uncompressed size and
    // checksum. Writes one check-log line per judged file.
    bool NeedsUpdate(const QString& path, const QString& current, const QString& yours,
                     const QString& uncompressed_size, const QString& checksum);
    // Appends one line to the check log beside the program when started with "/log".
    void CheckLog(const QString& line);

    // Set by Connect from IsDeveloperPC once per versions page: no file is then judged to need
    // an update.
    bool developer_pc = false;

private:
    void CreateControls();
    void ResetTable();
    void FillRow(int row, const QString& line, const TStringList& archiveSizes,
                 const TNameIndex& archiveIndex);
    void ReadInstalledVersion(int row, const QString& fileName);
    // Parses PageText and fills the table; false when the page lacks its markers. The parse
    // results are freed on return.
    bool ParseAndFill();
    // Marks and widens every named row, judging each with the update decision; the byte sums
    // are read ahead on worker threads.
    void JudgeRows();
    // The row of the file table that MarkRow finds for each file name: its first.
    QHash<QString, int> FirstRowOfEachName() const;
    // The status text "N to download, = xK": the archives still to come, and the kilobytes
    // that the main bar has still to cover.
    void ShowRemainingDownloads(int archives);
    void SetMark(int row, bool marked, bool ok, bool failed, bool skipped);
    // The "other" folder from the settings-folder file, or the default one; a documents folder
    // that cannot be found ends the program.
    void ReadOtherFolder();
    void ReleaseDownloadList();
    // Starts the client of queue entry i, unless its name is no plain file name; whether it
    // started. Raises the file-creation error of its receiving file.
    bool StartDownload(int index);
    // Starts queue entries in order while fewer than the budget run; the first that raises
    // stops every later start.
    void StartWhileBudgetAllows();
    // A started archive ended: its place goes to the next entry, in a call of its own, so that
    // it does not wait for a box that this end opens.
    void DownloadEnded();
    // Keeps the received file when the exchange succeeded and frees the stream; the error
    // code the archive ended with (a failed status, or a file that could not be kept).
    uint16_t FinishReceivingFile(tMyHttp* client, uint16_t errCode);
    // Adds a received archive to the main bar, the count and the status text.
    void CountReceived(const tMyHttp* client);
    template <class TControlClass> TControlClass* Make(TWinControl* parent);

    // The member of InstallZip failed inside the reader: the download is bad, the program ends.
    void ReportBadDownload(const QString& archiveName);

    bool fClearingDownloads = false;
    // The starts of the download queue. `queue` moves on with every ClearDownloads, so that a
    // start queued for an ended queue does nothing.
    struct TDownloadStarts {
        int next = 0;
        int running = 0;
        int budget = 0;
        bool stopped = false;
        uint64_t queue = 0;
    };
    TDownloadStarts fStarts;
    // The proxy as Connect read it for the versions page: the archives go the same way.
    QString fPageProxy;
    QString fPageProxyPort;
    // What the update decision needs of the window; the copies are read here and now.
    TUpdateDecisionContext DecisionContext() const;
};

extern TFormPLVersionChecker* FormPLVersionChecker;

// The characters "0" to "9" of the text, in their order.
QString DigitsOf(const QString& text);
// The K figure that the text's digits form, in bytes (times 1024, in 32 bits); 0 without
// digits. More digits than a signed 32-bit number holds raise EConvertError.
int32_t SizeToBytes(const QString& text);

// "http://" + the server host + "/downloads/version5/" + the archive's name as one
// percent-encoded path segment.
QString ArchiveURL(const QString& archiveName);

// Starts a program detached, in the given working folder, with the given arguments; true
// when it started. `hidden` asks for no window.
bool RunFile(const QString& file, const QString& directory, const QString& parameters, bool hidden);
