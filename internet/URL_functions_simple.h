#pragma once
// The versions-page parser, which turns the maker's versions page into archive sizes and one
// TAB-separated line per listed file, and the suite's list of files fetched from the Internet.

#include "platform/rtl/Classes.h"
#include "shared/standard_stringlists.h"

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

// ---- the download list -----------------------------------------------------

inline constexpr QStringView DownLoadsFileName = u"downloaded_media_files.txt";

// One record per fetched file: the file name, DownLoadSeparator, the URL it came from.
class TDownLoadsList : public TStandardStringlist {
public:
    // Appends the record of a file (its name lowered, A to Z only) and sets Modified.
    int Add(const QString& fname, const QString& fURL);
    // The file recorded first for exactly this URL, or empty.
    QString AlreadyDownloaded(const QString& AnURL) const;
    // The parts of a record line, trimmed; both empty for a line without the separator.
    QString FileFromURL(const QString& AString) const;
    QString URLFromFile(const QString& AString) const;
    // Loads the file, then keeps only the URL of each record whose file is gone and drops a
    // record that has neither; the last line stays as it is. Modified is left alone.
    void LoadFromFile(const QString& FileName) override;
    // Deletes the first record of this URL that has no file.
    void RemoveFilelessURL(const QString& anURL);
};

// The one download list, from the unit's start-up to its exit.
extern std::unique_ptr<TDownLoadsList> DownLoadsList;

// Creates DownLoadsList, to be kept beside the program.
void URL_functions_simple_Initialization();
// Saves DownLoadsList when it was changed by Add, then frees it.
void URL_functions_simple_Finalization();
