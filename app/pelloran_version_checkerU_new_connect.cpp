#include "app/pelloran_version_checkerU_new.h"

#include "app/pelloran_version_checkerU_new_table.h"
#include "app/update_decision.h"
#include "internet/URL_functions_simple.h"
#include "internet/version_check_utils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/versioninfo/VersInfo.h"
#include "shared/PL5_installable_files_types.h"
#include "shared/WinGenOk.h"
#include "shared/byte_sums_ahead.h"

#include <QHash>

#include <memory>
#include <vector>

namespace {

const QString sOnline = QStringLiteral("Online");
const QString sConnected = QStringLiteral("Connected");
const QString sContacting = QStringLiteral("contacting Pelloran site");

const QString kHeaders[kFileTableColumns] = {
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

// Widths of texts in a control's font; a text that comes again soon is not measured again. Most
// texts of a page come once (file names, checksums): the cache is emptied whenever it is full,
// so that it stays small enough to be quick, while the texts that repeat row after row (archive
// names, sizes, versions) stay measured once in a while.
class TTextWidths {
public:
    explicit TTextWidths(TCanvas* canvas) : fCanvas(canvas) {}
    int Of(const QString& text) {
        auto known = fWidths.constFind(text);
        if (known == fWidths.constEnd()) {
            if (fWidths.size() >= kMostTexts)
                fWidths.clear();
            known = fWidths.insert(text, fCanvas->TextWidth(text));
        }
        return *known;
    }

private:
    static constexpr qsizetype kMostTexts = 4096;
    TCanvas* fCanvas;
    QHash<QString, int> fWidths;
};

// Columns only ever grow to fit a row's texts; the description may stay cut off.
void WidenColumns(TStringGrid& grid, int row, TTextWidths& widths) {
    for (int col = 0; col < kFileTableColumns; ++col) {
        if (col == colDescription)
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
    fPageProxy = EditProxy->Text();
    fPageProxyPort = EditProxyPort->Text();
    // The wait sleeps until the next event: the fetch arms a wake-up at its time limit.
    if (!GetVersionsPage(fPageProxy, fPageProxyPort, [] { Application->HandleMessage(); }))
        return;
    ProcessPage();
}

void TFormPLVersionChecker::ResetTable() {
    StringGrid1->SetColCount(kFileTableColumns);
    StringGrid1->SetRowCount(kFileTableRows);
    for (int row = 0; row < StringGrid1->RowCount(); ++row)
        for (int col = 0; col < StringGrid1->ColCount(); ++col)
            StringGrid1->SetCells(col, row, QString());
    for (int col = colFileName; col < kFileTableColumns; ++col)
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

    ShowRemainingDownloads(downloadlist->Count());
    ButtonDownload->SetEnabled(downloadlist->Count() > 0);
}

void TFormPLVersionChecker::ShowRemainingDownloads(int archives) {
    const int64_t remainingBytes = int64_t(ProgressBarMain->Max()) - ProgressBarMain->Position();
    StatusBar1->SetSimpleText(IntToStr(archives) + QStringLiteral(" to download, = ") +
                              FormatThousands(remainingBytes / 1024) + u'K');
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

QHash<QString, int> TFormPLVersionChecker::FirstRowOfEachName() const {
    const int rows = StringGrid1->RowCount();
    QHash<QString, int> firstRows;
    firstRows.reserve(rows);
    for (int row = rows - 1; row >= 1; --row)
        firstRows.insert(StringGrid1->Cells(colFileName, row), row);
    return firstRows;
}

void TFormPLVersionChecker::JudgeRows() {
    // Column 1 stays as it is while the rows are judged: the row that MarkRow would find for
    // each name is looked up once.
    const QHash<QString, int> markedRows = FirstRowOfEachName();
    const int rows = StringGrid1->RowCount();
    TUpdateDecisionContext context = DecisionContext();
    std::vector<int> namedRows;
    std::vector<QString> paths;
    std::vector<QString> summedPaths;
    std::vector<bool> plainNames;
    namedRows.reserve(rows);
    paths.reserve(rows);
    summedPaths.reserve(rows);
    plainNames.reserve(rows);
    for (int row = 1; row < rows; ++row) {
        const QString fileName = StringGrid1->Cells(colFileName, row);
        if (fileName.isEmpty())
            continue;
        namedRows.push_back(row);
        paths.push_back(IncludeTrailingPathDelimiter(FolderFor(fileName)) + fileName);
        plainNames.push_back(IsPlainFileName(fileName));
        if (plainNames.back() && JudgesInstalledCopy(context, paths.back()))
            summedPaths.push_back(paths.back());
    }

    // Each row takes its byte sum from the read-ahead, in row order.
    TByteSumsAhead sumsAhead(std::move(summedPaths));
    context.byte_sum = [&sumsAhead](const QString& path) { return sumsAhead.SumOf(path); };
    TTextWidths widths(StringGrid1->Canvas());
    for (size_t i = 0; i < namedRows.size(); ++i) {
        const int row = namedRows[i];
        const int markedRow = markedRows.value(StringGrid1->Cells(colFileName, row));
        SetMark(markedRow, false, false, false, false);
        WidenColumns(*StringGrid1, row, widths);
        context.plain_name = plainNames[i];
        if (::NeedsUpdate(context, paths[i], StringGrid1->Cells(colCurrentVersion, row),
                          StringGrid1->Cells(colInstalledVersion, row),
                          StringGrid1->Cells(colUncompressedSize, row),
                          StringGrid1->Cells(colChecksum, row)))
            SetMark(markedRow, true, false, false, false);
    }
}

void TFormPLVersionChecker::FillGrid(const TStringList& lines, const TStringList& archiveSizes) {
    if (lines.Count() == 0)
        return;
    StringGrid1->SetRowCount(lines.Count() + 1);
    StringGrid1->SetColWidths(colMark, Screen->PixelsPerInch() / 4);
    const TNameIndex archiveIndex(archiveSizes);
    for (int i = 0; i < lines.Count(); ++i)
        FillRow(i + 1, lines[i], archiveSizes, archiveIndex);
}

// The fields of a versions-page line in their order: the first four go to the column of their
// number, then the size (to the uncompressed size, beside the archive's size) and the checksum.
constexpr int kSizeField = 5;
constexpr int kChecksumField = 6;

// Fields end at their TAB; text after the last TAB is no field, and at most one field fewer
// than the table has columns is read.
// `archiveIndex` finds the first entry of an archive's name in `archiveSizes`.
void TFormPLVersionChecker::FillRow(int row, const QString& line, const TStringList& archiveSizes,
                                    const TNameIndex& archiveIndex) {
    qsizetype start = 0;
    for (int field = 1; field < StringGrid1->ColCount(); ++field) {
        const qsizetype tab = line.indexOf(u'\t', start);
        if (tab < 0)
            return;
        const QString value = line.mid(start, tab - start);
        start = tab + 1;
        switch (field) {
        case colFileName:
            StringGrid1->SetCells(colFileName, row, value);
            ReadInstalledVersion(row, value);
            break;
        case colArchive:
        case colDescription:
        case colCurrentVersion:
            StringGrid1->SetCells(field, row, value);
            break;
        case kSizeField: {
            const int archive = archiveIndex.IndexOf(StringGrid1->Cells(colArchive, row));
            if (archive >= 0)
                StringGrid1->SetCells(
                    colZipSize, row,
                    IntToStr(static_cast<TInt64Holder*>(archiveSizes.Objects(archive))->data) +
                        u'K');
            StringGrid1->SetCells(colUncompressedSize, row, DigitsOf(value));
            break;
        }
        case kChecksumField:
            StringGrid1->SetCells(colChecksum, row, value);
            break;
        default:
            break;
        }
    }
}

// Only program files in the program folder show their installed version; a name that is no
// plain file name is never looked up.
void TFormPLVersionChecker::ReadInstalledVersion(int row, const QString& fileName) {
    if (!IsPlainFileName(fileName) ||
        !ProgramTypes.Contains(FileTypeIndex(ExtractFileExt(fileName))) ||
        !FileExists(extract_folder_prog + fileName))
        return;
    const auto versionInfo = std::make_unique<TdfsVersionInfoResource>();
    versionInfo->SetFilename(extract_folder_prog + fileName);
    StringGrid1->SetCells(colInstalledVersion, row,
                          versionInfo->FileVersion().GetVersionNumberString());
}

void TFormPLVersionChecker::MarkRow(const QString& fileName, bool marked, bool ok, bool failed,
                                    bool skipped) {
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        if (StringGrid1->Cells(colFileName, row) == fileName) {
            SetMark(row, marked, ok, failed, skipped);
            return;
        }
    }
}

void TFormPLVersionChecker::SetMark(int row, bool marked, bool ok, bool failed, bool skipped) {
    const QString& mark = failed    ? sMarkError
                          : skipped ? sMarkSkip
                          : marked  ? sMarkUpdate
                          : ok      ? sMarkNew
                                    : sMarkOK;
    StringGrid1->SetCells(colMark, row, mark);
}

QString TFormPLVersionChecker::FolderFor(const QString& fileName) const {
    if (OtherFolderTypes.Contains(FileTypeIndex(ExtractFileExt(fileName))))
        return extract_folder_docs;
    return extract_folder_prog;
}

void TFormPLVersionChecker::QueueDownloads() {
    // The queue's names, kept beside it for the lookup of each row.
    TNameIndex queued(*downloadlist);
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
        const QString archive = StringGrid1->Cells(colArchive, row);
        if (archive.isEmpty() || queued.IndexOf(archive) >= 0 ||
            StringGrid1->Cells(colMark, row) != sMarkUpdate)
            continue;
        auto client = std::make_unique<tMyHttp>();
        client->Tag = row;
        client->filename = archive;
        client->size = SizeToBytes(StringGrid1->Cells(colZipSize, row));
        ProgressBarMain->SetMax(Add32(ProgressBarMain->Max(), client->size));
        const QString itemText = client->filename;
        queued.Add(archive, downloadlist->AddObject(archive, client.release()));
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
