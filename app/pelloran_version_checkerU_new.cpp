#include "app/pelloran_version_checkerU_new.h"

#include "internet/URL_functions_simple.h"
#include "internet/proxiesU.h"
#include "internet/version_check_utils.h"
#include "platform/codesign/CodeSign.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/ShellExecute.h"
#include "platform/versioninfo/VersInfo.h"
#include "shared/PL5_installable_files_types.h"
#include "shared/WinGenOk.h"
#include "shared/user_and_system_utils.h"

#include <QApplication>
#include <QHash>
#include <QPixmap>
#include <QScopeGuard>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

TFormPLVersionChecker* FormPLVersionChecker = nullptr;

namespace {

// The small open-folder glyph of the two browse buttons.
QPixmap OpenFolderGlyph() {
    return QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(14, 14);
}

} // namespace

template <class TControlClass> TControlClass* TFormPLVersionChecker::Make(TWinControl* parent) {
    auto* control = new TControlClass(this);
    control->SetParent(parent);
    return control;
}

TFormPLVersionChecker::TFormPLVersionChecker(TComponent* owner) : TForm(owner) {
    SetCaption(QStringLiteral(
        "Pelloran Tools Update Checker. Email if you want automatic update notification."));
    SetBorderStyle(bsSizeToolWin);
    SetBounds(426, 216, 597, 448);
    SetColor(clBtnFace);
    // Pixel sizes throughout, at every screen resolution: the layout is never scaled.
    Font()->SetName(QStringLiteral("MS Sans Serif"));
    Font()->SetHeight(-11);
    CreateControls();

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnActivate = [this](TObject* sender) { FormActivate(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
}

void TFormPLVersionChecker::CreateControls() {
    StringGrid1 = Make<TStringGrid>(this);
    StringGrid1->SetAlign(alClient);
    StringGrid1->SetColCount(10);
    StringGrid1->SetRowCount(10);
    StringGrid1->SetDefaultRowHeight(20);
    StringGrid1->SetOptions(
        {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goColSizing});
    StringGrid1->OnSelectCell = [this](TObject* sender, int col, int row, bool& canSelect) {
        StringGrid1SelectCell(sender, col, row, canSelect);
    };

    PanelMain = Make<TPanel>(this);
    PanelMain->SetHeight(230);
    PanelMain->SetAlign(alBottom);
    PanelMain->SetBevelOuter(bvLowered);

    GroupBoxMain = Make<TGroupBox>(PanelMain);
    GroupBoxMain->SetWidth(248);
    GroupBoxMain->SetAlign(alLeft);
    GroupBoxMain->SetCaption(QStringLiteral("Download Folders && Settings"));

    Label3 = Make<TLabel>(GroupBoxMain);
    Label3->SetBounds(12, 16, 0, 0);
    Label3->SetCaption(QStringLiteral("program"));
    EditFolderPelloran = Make<TEdit>(GroupBoxMain);
    EditFolderPelloran->SetBounds(11, 32, 200, 21);
    SpeedButtonProgs = Make<TSpeedButton>(GroupBoxMain);
    SpeedButtonProgs->SetBounds(217, 32, 23, 22);
    SpeedButtonProgs->SetGlyph(OpenFolderGlyph());

    Label4 = Make<TLabel>(GroupBoxMain);
    Label4->SetBounds(12, 69, 0, 0);
    Label4->SetCaption(QStringLiteral("other"));
    EditFolderDocsPL = Make<TEdit>(GroupBoxMain);
    EditFolderDocsPL->SetBounds(12, 86, 199, 21);
    SpeedButtonNonProg = Make<TSpeedButton>(GroupBoxMain);
    SpeedButtonNonProg->SetBounds(215, 87, 23, 22);
    SpeedButtonNonProg->SetGlyph(OpenFolderGlyph());

    GroupBoxCache = Make<TGroupBox>(GroupBoxMain);
    GroupBoxCache->SetHeight(70);
    GroupBoxCache->SetAlign(alBottom);
    GroupBoxCache->SetCaption(QStringLiteral("Cache"));
    Label1 = Make<TLabel>(GroupBoxCache);
    Label1->SetBounds(20, 20, 0, 0);
    Label1->SetCaption(QStringLiteral("proxy server"));
    EditProxy = Make<TEdit>(GroupBoxCache);
    EditProxy->SetBounds(99, 16, 121, 21);
    Label2 = Make<TLabel>(GroupBoxCache);
    Label2->SetBounds(20, 46, 0, 0);
    Label2->SetCaption(QStringLiteral("port"));
    EditProxyPort = Make<TEdit>(GroupBoxCache);
    EditProxyPort->SetBounds(99, 42, 121, 21);
    EditProxyPort->SetText(QStringLiteral("0"));

    Panel2 = Make<TPanel>(PanelMain);
    Panel2->SetAlign(alClient);

    CheckListBox1 = Make<TCheckListBox>(Panel2);
    CheckListBox1->SetWidth(224);
    CheckListBox1->SetAlign(alLeft);
    CheckListBox1->SetSorted(true);
    CheckListBox1->SetAllowGrayed(true);
    CheckListBox1->SetItemHeight(13);

    Panel4 = Make<TPanel>(Panel2);
    Panel4->SetAlign(alClient);
    Panel4->SetBevelOuter(bvLowered);

    ProgressBarVertical = Make<TProgressBar>(Panel4);
    ProgressBarVertical->SetWidth(17);
    ProgressBarVertical->SetAlign(alLeft);
    ProgressBarVertical->SetOrientation(pbVertical);

    const TAnchors topRight{akTop, akRight};
    const auto makeButton = [&](int top, const QString& caption) {
        TButton* button = Make<TButton>(Panel4);
        button->SetBounds(33, top, 75, 25);
        button->SetAnchors(topRight);
        button->SetCaption(caption);
        return button;
    };
    ButtonConnect = makeButton(10, QStringLiteral("Connect"));
    ButtonConnect->OnClick = [this](TObject* sender) { ButtonConnectClick(sender); };
    ButtonDownload = makeButton(47, QStringLiteral("Download"));
    ButtonInstall = makeButton(84, QStringLiteral("Install"));
    ButtonInstall->SetEnabled(false);
    ButtonClose = makeButton(121, QStringLiteral("Close"));
    ButtonClose->SetCancel(true);
    ButtonClose->OnClick = [this](TObject* sender) { ButtonCloseClick(sender); };

    PanelBottom = Make<TPanel>(PanelMain);
    PanelBottom->SetHeight(36);
    PanelBottom->SetAlign(alBottom);
    PanelBottom->SetBevelOuter(bvLowered);

    StatusBar1 = Make<TStatusBar>(PanelBottom);
    StatusBar1->SetHeight(19);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->SetSimplePanel(true);

    ProgressBarMain = Make<TProgressBar>(PanelBottom);
    ProgressBarMain->SetAlign(alClient);
}

// ---- lifecycle -------------------------------------------------------------

void TFormPLVersionChecker::FormCreate(TObject*) {
    try {
        CreateSteps();
    } catch (...) {
        // Without its folders the window cannot work: Connect and Install would use empty
        // paths, so the error is reported and the program ends without showing the window.
        creation_failed = true;
        ExitCode = 1;
        Application->Terminate();
        throw;
    }
}

void TFormPLVersionChecker::CreateSteps() {
    bad_download = false;
    connected_to_internet = false;
    connected_to_URL = false;

    QString host, port;
    GetProxyFromRegistry(host, port);
    EditProxy->SetText(host);
    EditProxyPort->SetText(port);

    StatusBar1->SetSimpleText(QString());
    EditFolderPelloran->SetText(ExtractFilePath(Application->ExeName()));

    QString otherFolder;
    ReadSettingsFolder(otherFolder);
    EditFolderDocsPL->SetText(otherFolder);
    if (EditFolderDocsPL->Text().isEmpty())
        EditFolderDocsPL->SetText(DefaultSettingsFolder());

    download_folder = IncludeTrailingPathDelimiter(EditFolderPelloran->Text());
    pelloran_folder = IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName()));
    extract_folder_docs = EditFolderDocsPL->Text();
    if (!DirectoryExists(extract_folder_docs))
        ForceDirectories(extract_folder_docs);
    extract_folder_prog = IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName()));
    downloadlist = std::make_unique<TStringList>();
    logging = ParamStr(1) == QStringLiteral("/log");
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

// ---- Connect and the file table --------------------------------------------

namespace {

const QString sOnline = QStringLiteral("Online");
const QString sConnected = QStringLiteral("Connected");
const QString sContacting = QStringLiteral("contacting Pelloran site");
const QString sOK = QStringLiteral("OK");
const QString sMarked = QStringLiteral("*");
const QString sNew = QStringLiteral("new");
const QString sSkip = QStringLiteral("skip");
const QString sError = QStringLiteral("error");

constexpr int kTableColumns = 9;
constexpr int kTableRows = 20;
constexpr int kDescriptionColumn = 3;

const QString kHeaders[kTableColumns] = {
    QString(),
    QStringLiteral("filename"),
    QStringLiteral("in"),
    QStringLiteral("description"),
    QStringLiteral("current"),
    QStringLiteral("yours"),
    QStringLiteral("zip size"),
    QStringLiteral("uncompressed size"),
    QStringLiteral("checksum"),
};

// The archive-size list of one page: archive name -> TInt64Holder of its size in K. The holders
// go with the list, also when the parse that fills it raises half-way.
struct TArchiveSizes {
    TStringList list;
    TArchiveSizes() { list.SetCaseSensitive(false); }
    ~TArchiveSizes() {
        for (int i = 0; i < list.Count(); ++i)
            delete list.Objects(i);
    }
    TArchiveSizes(const TArchiveSizes&) = delete;
    TArchiveSizes& operator=(const TArchiveSizes&) = delete;
};

// Widths of texts in a control's font; a text that comes again is not measured again.
class TTextWidths {
public:
    explicit TTextWidths(TCanvas* canvas) : fCanvas(canvas) {}
    int Of(const QString& text) {
        auto known = fWidths.constFind(text);
        if (known == fWidths.constEnd())
            known = fWidths.insert(text, fCanvas->TextWidth(text));
        return *known;
    }

private:
    TCanvas* fCanvas;
    QHash<QString, int> fWidths;
};

// Columns only ever grow to fit a row's texts; the description may stay cut off.
void WidenColumns(TStringGrid& grid, int row, TTextWidths& widths) {
    for (int col = 0; col < kTableColumns; ++col) {
        if (col == kDescriptionColumn)
            continue;
        const int width = widths.Of(grid.Cells(col, row)) + 5;
        if (width > grid.ColWidths(col))
            grid.SetColWidths(col, width);
    }
}

// Sums of sizes in the 32 bits that the queue's total has; beyond 2 GiB the figure wraps.
int32_t Add32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

} // namespace

// The byte sums of the files that Connect's rows judge, in row order, read ahead by a few worker
// threads while the window's thread does the rest of each row: one core cannot keep pace with
// the page-cache copies, and the rows' own work hides behind them. A worker takes the next path
// only while it is at most a few rows ahead of the rows judged, so an error or the end of the
// action leaves little read in vain. The workers only read files: they touch neither the window
// nor any QObject. An error of a sum waits in its slot and leaves at its own row. The destructor
// stops and joins every worker, so none outlives the action, whatever ends it.
class TByteSumsAhead {
public:
    explicit TByteSumsAhead(std::vector<QString> paths)
        : fPaths(std::move(paths)), fSlots(fPaths.size()) {
        const size_t workers = std::min<size_t>(
            {kMaxWorkers, fPaths.size(), std::max(1u, std::thread::hardware_concurrency())});
        // Reserved first, so that only a thread's start can fail below: a thread that the
        // vector could not take would end the program when it went out of scope.
        fWorkers.reserve(workers);
        try {
            for (size_t i = 0; i < workers; ++i)
                fWorkers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than wished for: the started ones do all the reading; without any,
            // SumOf reads each file itself.
        }
    }
    ~TByteSumsAhead() {
        {
            const std::lock_guard lock(fMutex);
            fStopping = true;
        }
        fRoomAhead.notify_all();
        for (std::thread& worker : fWorkers)
            worker.join();
    }
    TByteSumsAhead(const TByteSumsAhead&) = delete;
    TByteSumsAhead& operator=(const TByteSumsAhead&) = delete;

    // FileByteSum of `path`, which must be the next path of the list to take the read-ahead
    // sum; any other path is read here and now.
    int64_t SumOf(const QString& path) {
        if (fWorkers.empty() || fTaken >= fPaths.size() || fPaths[fTaken] != path)
            return FileByteSum(path);
        std::unique_lock lock(fMutex);
        TSlot& slot = fSlots[fTaken++];
        fRoomAhead.notify_all();
        fSlotDone.wait(lock, [&slot] { return slot.done; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        return slot.sum;
    }

private:
    static constexpr size_t kMaxWorkers = 4;
    // How far the workers may read beyond the row being judged.
    static constexpr size_t kRowsAhead = 4 * kMaxWorkers;

    struct TSlot {
        bool done = false;
        int64_t sum = 0;
        std::exception_ptr error;
    };

    void Work() {
        std::unique_lock lock(fMutex);
        for (;;) {
            fRoomAhead.wait(lock, [this] {
                return fStopping || fClaimed >= fPaths.size() || fClaimed < fTaken + kRowsAhead;
            });
            if (fStopping || fClaimed >= fPaths.size())
                return;
            const size_t index = fClaimed++;
            lock.unlock();
            int64_t sum = 0;
            std::exception_ptr error;
            try {
                sum = FileByteSum(fPaths[index]);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            fSlots[index] = {true, sum, error};
            fSlotDone.notify_all();
        }
    }

    const std::vector<QString> fPaths;
    std::vector<TSlot> fSlots;
    std::mutex fMutex;
    std::condition_variable fSlotDone;  // a sum is in its slot
    std::condition_variable fRoomAhead; // a row was taken, or the workers are to stop
    size_t fClaimed = 0;                // the next path a worker reads
    size_t fTaken = 0;                  // the next path whose sum a row takes
    bool fStopping = false;
    std::vector<std::thread> fWorkers;
};

void TFormPLVersionChecker::ButtonConnectClick(TObject*) {
    connected_to_internet = CheckInternet();
    if (!connected_to_internet)
        return;
    ButtonConnect->SetCaption(sOnline);
    Application->ProcessMessages();
    ClearDownloads();
    ResetTable();
    StatusBar1->SetSimpleText(sContacting);
    CheckListBox1->Clear();
    ButtonDownload->SetEnabled(false);
    // The wait sleeps until the next event: the fetch arms a wake-up at its time limit.
    if (!GetVersionsPage(EditProxy->Text(), EditProxyPort->Text(),
                         [] { Application->HandleMessage(); }))
        return;
    ProcessPage();
}

void TFormPLVersionChecker::ResetTable() {
    StringGrid1->SetColCount(kTableColumns);
    StringGrid1->SetRowCount(kTableRows);
    for (int row = 0; row < StringGrid1->RowCount(); ++row)
        for (int col = 0; col < StringGrid1->ColCount(); ++col)
            StringGrid1->SetCells(col, row, QString());
    for (int col = 1; col < kTableColumns; ++col)
        StringGrid1->SetCells(col, 0, kHeaders[col]);
}

void TFormPLVersionChecker::ProcessPage() {
    connected_to_URL = true;
    ButtonConnect->SetCaption(sConnected);
    developer_pc = IsDeveloperPC();
    if (!ParseAndFill())
        return;

    ProgressBarMain->SetMax(0);
    JudgeRows();
    QueueDownloads();

    StatusBar1->SetSimpleText(IntToStr(downloadlist->Count()) + QStringLiteral(" to download, = ") +
                              FormatThousands(ProgressBarMain->Max() / 1024) + u'K');
    ButtonDownload->SetEnabled(downloadlist->Count() > 0);
}

bool TFormPLVersionChecker::ParseAndFill() {
    TArchiveSizes archiveSizes;
    const std::unique_ptr<TStringList> lines = ParseVersionsPage(PageText, archiveSizes.list);
    if (!lines)
        return false;
    // Each line begins with the file name and a TAB, so whole lines sort by file name.
    lines->SetCaseSensitive(false);
    lines->Sort();
    FillGrid(*lines, archiveSizes.list);
    return true;
}

void TFormPLVersionChecker::JudgeRows() {
    // The row that MarkRow finds for each name, looked up once: column 1 stays as it is while
    // the rows are judged.
    QHash<QString, int> markedRows;
    for (int row = StringGrid1->RowCount() - 1; row >= 1; --row)
        markedRows.insert(StringGrid1->Cells(1, row), row);
    std::vector<int> namedRows;
    std::vector<QString> paths;
    std::vector<QString> summedPaths;
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        const QString fileName = StringGrid1->Cells(1, row);
        if (fileName.isEmpty())
            continue;
        namedRows.push_back(row);
        paths.push_back(IncludeTrailingPathDelimiter(FolderFor(fileName)) + fileName);
        if (JudgesInstalledCopy(paths.back()))
            summedPaths.push_back(paths.back());
    }

    TByteSumsAhead sumsAhead(std::move(summedPaths));
    fByteSumsAhead = &sumsAhead;
    const auto noSumsAhead = qScopeGuard([this] { fByteSumsAhead = nullptr; });
    TTextWidths widths(StringGrid1->Canvas());
    for (size_t i = 0; i < namedRows.size(); ++i) {
        const int row = namedRows[i];
        const int markedRow = markedRows.value(StringGrid1->Cells(1, row));
        SetMark(markedRow, false, false, false, false);
        WidenColumns(*StringGrid1, row, widths);
        if (NeedsUpdate(paths[i], StringGrid1->Cells(4, row), StringGrid1->Cells(5, row),
                        StringGrid1->Cells(7, row), StringGrid1->Cells(8, row)))
            SetMark(markedRow, true, false, false, false);
    }
}

void TFormPLVersionChecker::FillGrid(const TStringList& lines, const TStringList& archiveSizes) {
    if (lines.Count() == 0)
        return;
    StringGrid1->SetRowCount(lines.Count() + 1);
    StringGrid1->SetColWidths(0, Screen->PixelsPerInch() / 4);
    for (int i = 0; i < lines.Count(); ++i)
        FillRow(i + 1, lines[i], archiveSizes);
}

// Fields end at their TAB; text after the last TAB is no field, and at most one field fewer
// than the table has columns is read.
void TFormPLVersionChecker::FillRow(int row, const QString& line, const TStringList& archiveSizes) {
    qsizetype start = 0;
    for (int field = 1; field < StringGrid1->ColCount(); ++field) {
        const qsizetype tab = line.indexOf(u'\t', start);
        if (tab < 0)
            return;
        const QString value = line.mid(start, tab - start);
        start = tab + 1;
        switch (field) {
        case 1:
            StringGrid1->SetCells(1, row, value);
            ReadInstalledVersion(row, value);
            break;
        case 2:
        case 3:
        case 4:
            StringGrid1->SetCells(field, row, value);
            break;
        case 5: {
            const int archive = archiveSizes.IndexOf(StringGrid1->Cells(2, row));
            if (archive >= 0)
                StringGrid1->SetCells(
                    6, row,
                    IntToStr(static_cast<TInt64Holder*>(archiveSizes.Objects(archive))->data) +
                        u'K');
            StringGrid1->SetCells(7, row, DigitsOf(value));
            break;
        }
        case 6:
            StringGrid1->SetCells(8, row, value);
            break;
        default:
            break;
        }
    }
}

// Only program files in the program folder show their installed version.
void TFormPLVersionChecker::ReadInstalledVersion(int row, const QString& fileName) {
    if (fileName.isEmpty() || !ProgramTypes.Contains(FileTypeIndex(ExtractFileExt(fileName))) ||
        !FileExists(extract_folder_prog + fileName))
        return;
    const auto versionInfo = std::make_unique<TdfsVersionInfoResource>();
    versionInfo->SetFilename(extract_folder_prog + fileName);
    StringGrid1->SetCells(5, row, versionInfo->FileVersion().GetVersionNumberString());
}

void TFormPLVersionChecker::MarkRow(const QString& fileName, bool marked, bool ok, bool failed,
                                    bool skipped) {
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        if (StringGrid1->Cells(1, row) == fileName) {
            SetMark(row, marked, ok, failed, skipped);
            return;
        }
    }
}

void TFormPLVersionChecker::SetMark(int row, bool marked, bool ok, bool failed, bool skipped) {
    const QString& mark = failed ? sError : skipped ? sSkip : marked ? sMarked : ok ? sNew : sOK;
    StringGrid1->SetCells(0, row, mark);
}

QString TFormPLVersionChecker::FolderFor(const QString& fileName) const {
    if (OtherFolderTypes.Contains(FileTypeIndex(ExtractFileExt(fileName))))
        return extract_folder_docs;
    return extract_folder_prog;
}

void TFormPLVersionChecker::QueueDownloads() {
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        const QString archive = StringGrid1->Cells(2, row);
        if (archive.isEmpty() || downloadlist->IndexOf(archive) >= 0 ||
            StringGrid1->Cells(0, row) != sMarked)
            continue;
        auto client = std::make_unique<tMyHttp>();
        client->Tag = row;
        client->filename = archive;
        client->size = SizeToBytes(StringGrid1->Cells(6, row));
        ProgressBarMain->SetMax(Add32(ProgressBarMain->Max(), client->size));
        const QString itemText = client->filename;
        downloadlist->AddObject(archive, client.release());
        CheckListBox1->SetState(CheckListBox1->AddItem(itemText, row), cbGrayed);
    }
}

QString DigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (IsDigit(c))
            digits += c;
    return digits;
}

int32_t SizeToBytes(const QString& text) {
    const QString digits = DigitsOf(text);
    if (digits.isEmpty())
        return 0;
    return int32_t(uint32_t(StrToInt(digits)) * 1024u);
}

void TFormPLVersionChecker::StringGrid1SelectCell(TObject*, int, int, bool&) {}

void TFormPLVersionChecker::ClearDownloads() {
    // An abort can run a completion handler that opens a message box, whose loop can run
    // Close again: the clearing under way finishes the whole list.
    if (!downloadlist || fClearingDownloads)
        return;
    fClearingDownloads = true;
    for (int i = 0; i < downloadlist->Count(); ++i) {
        auto* client = static_cast<tMyHttp*>(downloadlist->Objects(i));
        if (!client)
            continue;
        delete client->RcvdStream;
        client->RcvdStream = nullptr;
        client->Abort();
        delete client;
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
    if (VerifyCodeSignature(mainProgram))
        RunFile(mainProgram, pelloran_folder, QString(), false);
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

// ---- update decision and check log --------------------------------------------------------

namespace {

const QString OccasionalLibrary = QStringLiteral("PL5Occasional.dll");
const QString DeveloperMarkerName = QStringLiteral("Brenna_tolk_PC.txt");
const QString DefaultDeveloperText = QStringLiteral("Brenna Tolk Workshop");

QString DeveloperText() {
    const QString text = qEnvironmentVariable("PELLORAN_DEVELOPER_TEXT");
    return text.isEmpty() ? DefaultDeveloperText : text;
}

// The page's checksum is the byte sum in hexadecimal; a text that does not read differs.
bool ChecksumDiffers(const QString& checksum, int64_t installed_sum) {
    int64_t page_sum = 0;
    return !TryStrToInt64(QStringLiteral("$") + checksum, page_sum) || page_sum != installed_sum;
}

QString CheckLogLine(const QString& path, const QString& current, const QString& yours,
                     const QString& uncompressed_size, const QString& checksum,
                     int64_t installed_sum, bool checksum_differs) {
    if (checksum_differs && installed_sum == 0)
        return path + QStringLiteral(" not found");
    const QString row =
        path + u' ' + current + u' ' + yours + u' ' + uncompressed_size + u' ' + checksum;
    const QString sum = IntToHex(installed_sum, 12);
    if (checksum_differs)
        return QStringLiteral("***** ") + row + QStringLiteral(" --DIFFERENT CHECKSUMS-- ") + sum;
    return QStringLiteral("  OK ") + row + QStringLiteral(" = ") + sum;
}

// The weight is kept in single precision and rounded to a whole number for each part; from the
// sixth part on it rounds to 0.
uint32_t RoundedWeight(float weight) {
    return uint32_t(std::nearbyint(weight));
}

std::unique_ptr<TFileStream> OpenForAppending(const QString& file_name) {
    if (!FileExists(file_name))
        return std::make_unique<TFileStream>(file_name, fmCreate);
    auto stream = std::make_unique<TFileStream>(file_name, fmOpenWrite | fmShareDenyWrite);
    stream->Seek(0, TSeekOrigin::soEnd);
    return stream;
}

} // namespace

int32_t VersionToNumber(const QString& version) {
    if (version.isEmpty())
        return 0;
    uint32_t total = 0; // wraps modulo 2^32, read as signed at the end
    float weight = 100000000.0f;
    QString rest = version;
    for (;;) {
        const qsizetype stop = rest.indexOf(u'.');
        int32_t part = 0;
        if (stop >= 0) {
            part = StrToInt(rest.left(stop));
            rest = rest.mid(stop + 1);
        } else if (!TryStrToInt(Trim(rest), part)) {
            part = 0;
        }
        total += uint32_t(part) * RoundedWeight(weight);
        weight = weight / 100.0f;
        if (stop < 0)
            return int32_t(total);
    }
}

bool IsDeveloperPC() {
    const QString marker =
        IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName())) + DeveloperMarkerName;
    if (!FileExists(marker))
        return false;
    const auto lines = std::make_unique<TStringList>();
    lines->LoadFromFile(marker);
    return lines->Count() > 0 && lines->Strings(0) == DeveloperText();
}

bool TFormPLVersionChecker::JudgesInstalledCopy(const QString& path) const {
    return !SameText(ExtractFileName(path), OccasionalLibrary) && !developer_pc;
}

bool TFormPLVersionChecker::NeedsUpdate(const QString& path, const QString& current,
                                        const QString& yours, const QString& uncompressed_size,
                                        const QString& checksum) {
    if (!JudgesInstalledCopy(path))
        return false;

    const int64_t installed_sum = fByteSumsAhead ? fByteSumsAhead->SumOf(path) : FileByteSum(path);
    const bool checksum_differs = ChecksumDiffers(checksum, installed_sum);
    CheckLog(CheckLogLine(path, current, yours, uncompressed_size, checksum, installed_sum,
                          checksum_differs));

    if (!FileExists(path))
        return true;
    // The page's version first: when both texts are bad, its error is the one that leaves.
    const int32_t current_number = VersionToNumber(current);
    if (current_number != VersionToNumber(yours))
        return true;
    const int64_t installed_size = FileSizeOf(path);
    if (installed_size != StrToInt(uncompressed_size))
        return true;
    return checksum_differs;
}

void TFormPLVersionChecker::CheckLog(const QString& line) {
    if (!logging)
        return;
    try {
        const std::unique_ptr<TFileStream> log =
            OpenForAppending(ChangeFileExt(Application->ExeName(), QStringLiteral(".log")));
        const QByteArray bytes = AnsiEncode(line + QStringLiteral("\r\n"));
        log->WriteBuffer(bytes.constData(), bytes.size());
    } catch (...) {
        // The check log is a help for support, never a reason to stop a check: a line that
        // cannot be written is dropped.
    }
}
