#include "internet/URL_functions_simple.h"

#include "shared/PL5_installable_files_types.h"

#include <QStringList>

#include <algorithm>

namespace {

// ---- clean-up --------------------------------------------------------------
// The page may hold a million "&nbsp" entries: every step is one pass over one buffer, each
// writing its result in place over what it has already read.

// A stretch of the working buffer; the passes shrink it, never grow it.
struct TextSpan {
    QChar* chars;
    qsizetype size;

    QStringView View(qsizetype from = 0) const { return {chars + from, size - from}; }
};

// Drops every control character and then turns two blanks into one, over pairs that do not
// overlap: three blanks become two, four two. A line break between blanks joins their runs.
qsizetype CopyWithoutControlsAndBlankPairs(QStringView text, QChar* out) {
    qsizetype size = 0;
    bool pairOpen = false;
    for (QChar c : text) {
        if (c.unicode() < u' ')
            continue;
        if (c == u' ') {
            pairOpen = !pairOpen;
            if (!pairOpen)
                continue;
        } else {
            pairOpen = false;
        }
        out[size++] = c;
    }
    return size;
}

void TrimSpan(TextSpan& text) {
    while (text.size > 0 && text.chars[text.size - 1].unicode() <= u' ')
        --text.size;
    qsizetype first = 0;
    while (first < text.size && text.chars[first].unicode() <= u' ')
        ++first;
    text.chars += first;
    text.size -= first;
}

// Kind 0: the ">" that ends a removal stays and the filter holds no ">", so no removal can
// form a new match: one scan finds every match that removing the first match again and again
// would find.
bool RemoveUpToClosingAngle(TextSpan& text, QStringView filter) {
    qsizetype kept = 0;
    qsizetype pos = 0;
    bool removed = false;
    for (;;) {
        const qsizetype match = text.View().indexOf(filter, pos);
        if (match < 0)
            break;
        removed = true;
        std::copy(text.chars + pos, text.chars + match, text.chars + kept);
        kept += match - pos;
        const qsizetype close = text.View().indexOf(u'>', match + filter.size() + 1);
        pos = close < 0 ? text.size : close;
    }
    if (removed) {
        std::copy(text.chars + pos, text.chars + text.size, text.chars + kept);
        text.size = kept + (text.size - pos);
    }
    return removed;
}

// Kind 1: the text kept so far is a stack that never holds a match; each character read goes on
// top, and a match that forms there, across earlier removals too, is popped together with the
// character that follows it. That is exactly what removing the first match again and again does.
bool RemoveWithNextChar(TextSpan& text, QStringView filter) {
    const qsizetype width = filter.size();
    const QChar last = filter.back();
    QChar* chars = text.chars;
    qsizetype top = 0;
    bool removed = false;
    for (qsizetype i = 0; i < text.size; ++i) {
        const QChar c = chars[i];
        chars[top++] = c;
        if (c == last && top >= width && QStringView(chars + top - width, width) == filter) {
            top -= width;
            ++i; // the character after the match goes with it
            removed = true;
        }
    }
    text.size = top;
    return removed;
}

QStringView TrimView(QStringView text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].unicode() <= u' ')
        --end;
    while (first < end && text[first].unicode() <= u' ')
        ++first;
    return text.sliced(first, end - first);
}

// ---- tables ----------------------------------------------------------------

// Calls readCell(number, value) for every complete cell until it answers false.
template <typename CellReader> void WalkCells(QStringView row, CellReader readCell) {
    qsizetype pos = 0;
    int number = 0;
    for (;;) {
        const qsizetype open = row.indexOf(u"<td>", pos);
        if (open < 0)
            return;
        const qsizetype start = open + 4;
        const qsizetype close = row.indexOf(u"</td>", start);
        if (close < 0)
            return;
        pos = close + 5;
        if (!readCell(++number, StripTags(row.sliced(start, close - start))))
            return;
    }
}

// Hands every row after the header row to readRow until it answers false.
template <typename RowReader> void WalkTable(QStringView part, RowReader readRow) {
    qsizetype pos = 0;
    bool headerRow = true;
    for (;;) {
        const qsizetype open = part.indexOf(u"<tr>", pos);
        if (open < 0)
            return;
        const qsizetype start = open + 4;
        const qsizetype close = part.indexOf(u"</tr>", start);
        if (close < 0)
            return;
        pos = close + 5;
        const QStringView row = TrimView(part.sliced(start, close - start));
        if (headerRow)
            headerRow = false;
        else if (!readRow(row))
            return;
    }
}

// Cell 1 is the archive's name, cell 3 its size in kilobytes (only its digits count).
bool ParseZipRow(QStringView row, TStringList& archiveSizes) {
    if (!row.contains(u"<td>"))
        return false;
    QString name;
    WalkCells(row, [&](int number, const QString& value) {
        if (number == 1)
            name = value;
        if (number < 3)
            return true;
        const QString digits = DigitsOnly(value);
        auto holder = std::make_unique<TInt64Holder>(digits.isEmpty() ? 0 : StrToInt(digits));
        archiveSizes.AddObject(name, holder.get());
        holder.release();
        return false;
    });
    return true;
}

// Cells 1, 2, 3, 4, 6 and 7 make the line; a row that ends before cell 7 adds none.
bool ParseFileRow(QStringView row, TStringList& lines) {
    if (!row.contains(u"<td>"))
        return false;
    QString line;
    WalkCells(row, [&](int number, const QString& value) {
        if (number == 5)
            return true;
        line += value;
        line += u'\t';
        if (number < 7)
            return true;
        lines.Add(line);
        return false;
    });
    return true;
}

void ParseZipTable(QStringView part, TStringList& archiveSizes) {
    WalkTable(part, [&](QStringView row) { return ParseZipRow(row, archiveSizes); });
}

void ParseFileTable(QStringView part, TStringList& lines) {
    WalkTable(part, [&](QStringView row) { return ParseFileRow(row, lines); });
}

} // namespace

QString CleanHtml(QStringView text) {
    QString buffer(text.size(), Qt::Uninitialized);
    TextSpan span{buffer.data(), CopyWithoutControlsAndBlankPairs(text, buffer.data())};
    for (const filter_rec& entry : CleanUpFilters) {
        const bool removed = entry.kind == 0 ? RemoveUpToClosingAngle(span, entry.filter)
                                             : RemoveWithNextChar(span, entry.filter);
        // Removing the first match and trimming after each removal comes to the same text as
        // removing them all and trimming once: a trim only ever takes blanks off the ends, and
        // the blanks it takes there can start no match but kind 0's, whose ">" bounds it.
        if (removed)
            TrimSpan(span);
    }
    const qsizetype offset = span.chars - buffer.data();
    buffer.truncate(offset + span.size);
    buffer.remove(0, offset);
    return buffer;
}

QString StripTags(QStringView text) {
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open);
        if (close < 0)
            break;
        result += text.sliced(pos, open - pos);
        pos = close + 1;
    }
    result += text.sliced(pos);
    return result;
}

QString DigitsOnly(QStringView text) {
    QString digits;
    for (QChar c : text)
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            digits += c;
    return digits;
}

std::unique_ptr<TStringList> ParseVersionsPage(const QString& page, TStringList& archiveSizes) {
    const qsizetype start = page.indexOf(ZippedFilesMarker);
    if (start < 0)
        return nullptr;
    const QString cleaned = CleanHtml(QStringView(page).sliced(start + ZippedFilesMarker.size()));
    const qsizetype divide = cleaned.indexOf(FileTableMarker);
    if (divide < 0)
        return nullptr;
    ParseZipTable(QStringView(cleaned).first(divide), archiveSizes);
    auto lines = std::make_unique<TStringList>();
    ParseFileTable(QStringView(cleaned).sliced(divide + FileTableMarker.size()), *lines);
    return lines;
}

// ---- the download list -----------------------------------------------------

std::unique_ptr<TDownLoadsList> DownLoadsList;

int TDownLoadsList::Add(const QString& fname, const QString& fURL) {
    SetModified(true);
    return TStringList::Add(LowerCase(fname) + DownLoadSeparator.toString() + fURL);
}

QString TDownLoadsList::FileFromURL(const QString& AString) const {
    const qsizetype separator = AString.indexOf(DownLoadSeparator);
    return separator < 0 ? QString() : Trim(AString.left(separator));
}

QString TDownLoadsList::URLFromFile(const QString& AString) const {
    const qsizetype separator = AString.indexOf(DownLoadSeparator);
    return separator < 0 ? QString() : Trim(AString.mid(separator + DownLoadSeparator.size()));
}

QString TDownLoadsList::AlreadyDownloaded(const QString& AnURL) const {
    if (AnURL.isEmpty())
        return QString();
    for (int i = 0; i < Count(); ++i)
        if (URLFromFile(Strings(i)) == AnURL)
            return FileFromURL(Strings(i));
    return QString();
}

void TDownLoadsList::RemoveFilelessURL(const QString& anURL) {
    if (anURL.isEmpty())
        return;
    for (int i = 0; i < Count(); ++i) {
        if (URLFromFile(Strings(i)) == anURL && FileFromURL(Strings(i)).isEmpty()) {
            Delete(i);
            return;
        }
    }
}

void TDownLoadsList::LoadFromFile(const QString& FileName) {
    if (!FileExists(FileName))
        return;
    TStandardStringlist::LoadFromFile(FileName);
    // Every record but the last is tidied; built anew in one pass, as the base loader does.
    QStringList kept;
    for (int i = 0; i < Count(); ++i) {
        const QString& line = Strings(i);
        const QString file = FileFromURL(line);
        if (i == Count() - 1 || file.isEmpty() || FileExists(file)) {
            kept.append(line);
            continue;
        }
        const QString url = URLFromFile(line);
        if (!url.isEmpty())
            kept.append(DownLoadSeparator.toString() + url);
    }
    Clear();
    for (const QString& line : kept)
        TStringList::Add(line);
}

void URL_functions_simple_Initialization() {
    DownLoadsList = std::make_unique<TDownLoadsList>();
    DownLoadsList->SetModified(false);
    DownLoadsList->SetSaveFolder(ExcludeTrailingPathDelimiter(ExtractFilePath(ParamStr(0))));
    DownLoadsList->SetSaveFilename(DownLoadsFileName.toString());
    DownLoadsList->SetHeader(QStringLiteral("; DOWNLOADED MEDIA FILES\r\n; syntax is filename") +
                             DownLoadSeparator.toString() + QStringLiteral("URL\r\n") +
                             TStandardStringlist::StandardSyntaxAdvice() + QStringLiteral("\r\n"));
}

void URL_functions_simple_Finalization() {
    // Freed on every path, also when the save raises.
    const std::unique_ptr<TDownLoadsList> list = std::move(DownLoadsList);
    if (list && list->Modified())
        list->SaveToFile(IncludeTrailingPathDelimiter(list->SaveFolder()) +
                         DownLoadsFileName.toString());
}
