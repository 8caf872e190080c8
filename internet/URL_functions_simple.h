#pragma once
// The versions-page parser: turns the maker's versions page into archive sizes and one
// TAB-separated line per listed file.

#include "platform/rtl/Classes.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>

// Only the page text after this marker is read.
inline constexpr QStringView ZippedFilesMarker = u"zipped files";
// Divides the cleaned text into the archive part (before) and the file part (after).
inline constexpr QStringView FileTableMarker = u"(descending date order)...";
// Between the file name and the URL of a download-list record.
inline constexpr QStringView DownLoadSeparator = u" -> ";

// One clean-up rule: where `filter` occurs, kind 0 removes from it up to (not including) the
// next ">" found from the second character after it; kind 1 removes it and the one character
// after it.
struct filter_rec {
    QStringView filter;
    uint8_t kind;
};

inline constexpr std::array<filter_rec, 4> CleanUpFilters = {{
    {u" BGCOLOR=#", 0},
    {u"&nbsp", 1},
    {u"<STRONG", 1},
    {u"</STRONG", 1},
}};

// Reads the page. Appends one entry per archive row to `archiveSizes` (the archive's name with a
// new TInt64Holder of its size in kilobytes; the caller owns the holders) and returns one line
// per file row: file name, archive, description, version, size, checksum, each ended by a TAB.
// Returns null when the page lacks either marker. An archive size beyond 2147483647 raises
// EConvertError; the entries appended before it stay.
std::unique_ptr<TStringList> ParseVersionsPage(const QString& page, TStringList& archiveSizes);

// Drops control characters, halves runs of blanks and applies the clean-up filters in order.
QString CleanHtml(QStringView text);
// Removes every "<...>"; a "<" with no ">" after it stays, with the text after it.
QString StripTags(QStringView text);
// The characters 0 to 9 of the text, in their order.
QString DigitsOnly(QStringView text);
