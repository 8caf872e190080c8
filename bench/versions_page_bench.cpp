// The parser on generated versions pages of 50,000 and of 500,000 file rows, and the clean-up
// on a text of 100,000 and of 1,000,000 "&nbsp" entries: ten times the page must take about
// ten times as long, not a hundred.
#include "internet/URL_functions_simple.h"
#include "shared/PL5_installable_files_types.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Builds the page in the two parts the parser expects, an archive table and then a file table
// under its own heading. The archive table always has 100 rows, so only the file table grows with
// fileRows.
QString Page(int fileRows) {
    QString page = QStringLiteral("<html><body><h2>Pelloran Tools, zipped files</h2>\r\n<table>\r\n"
                                  "<tr><td>Archive</td><td>Date</td><td>Size</td></tr>\r\n");
    // The second argument is padded to three digits, so the sizes run from "1,000 K" for
    // suite0.zip to "1,099 K" for suite99.zip.
    for (int i = 0; i < 100; ++i)
        page += QStringLiteral("<tr BGCOLOR=#EEEEEE><td>suite%1.zip</td><td>12 May</td>"
                               "<td>1,%2 K</td></tr>\r\n")
                    .arg(i)
                    .arg(i, 3, 10, QChar(u'0'));
    page += QStringLiteral("</table>\r\n<h2>Files (descending date order)...</h2>\r\n<table>\r\n"
                           "<tr><td>File</td><td>Archive</td><td>Description</td><td>Version</td>"
                           "<td>Date</td><td>Size</td><td>Checksum</td></tr>\r\n");
    // The remainder keeps every archive name within the first table: row 250 is tool250.exe in
    // suite50.zip. Both %1 marks, in the file name and in the description, take the same number.
    for (int i = 0; i < fileRows; ++i)
        page += QStringLiteral("<tr BGCOLOR=#FFFFFF>\r\n<td BGCOLOR=#FFFFCC><STRONG>tool%1.exe"
                               "</STRONG></td><td>suite%2.zip</td><td>Main&nbsp;program&nbsp;%1"
                               "</td><td>5.0.0.334</td><td>12 May</td><td>2,048,000</td>"
                               "<td>1A2B3C</td></tr>\r\n")
                    .arg(i)
                    .arg(i % 100);
    return page + QStringLiteral("</table></body></html>\r\n");
}

// Sorts the times of all rounds and takes the middle one, so a single slow round does not shift
// the result: with 5 rounds it is times[2], the third fastest. rounds must be at least 1, since an
// empty vector has no element to return.
template <typename Work> double MedianSeconds(int rounds, Work work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Each round starts with an empty size list. The line count is checked inside the timed work, so a
// parse that fails or loses rows ends the program instead of reporting a time.
double ParseSeconds(const QString& page, int expectedLines) {
    return MedianSeconds(5, [&] {
        TStringList sizes;
        const auto lines = ParseVersionsPage(page, sizes);
        if (!lines || lines->Count() != expectedLines) {
            std::fprintf(stderr, "wrong parse\n");
            std::exit(1);
        }
        // The objects attached to the size list are freed here, once per round, and this too
        // counts towards the measured time.
        for (int i = 0; i < sizes.Count(); ++i)
            delete sizes.Objects(i);
    });
}

double CleanSeconds(const QString& text) {
    // Storing the length in a volatile keeps the result in use, so the optimiser cannot drop the
    // call being timed.
    volatile qsizetype sink = 0;
    return MedianSeconds(5, [&] { sink = CleanHtml(text).size(); });
}

void Report(const char* what, int small, double smallSeconds, int large, double largeSeconds) {
    std::printf("%s\n  %9d: %9.1f ms\n  %9d: %9.1f ms\n  ratio:     %9.2f (linear: 10)\n", what,
                small, smallSeconds * 1e3, large, largeSeconds * 1e3, largeSeconds / smallSeconds);
}

} // namespace

int main() {
    const QString small = Page(50000);
    const QString large = Page(500000);
    std::printf("pages of %lld and %lld characters\n", static_cast<long long>(small.size()),
                static_cast<long long>(large.size()));
    // The row count is also the expected line count, because the parser returns one line per file
    // row and none for the 100 archive rows.
    Report("ParseVersionsPage, file rows", 50000, ParseSeconds(small, 50000), 500000,
           ParseSeconds(large, 500000));

    const QString nbsp = QStringLiteral("&nbsp;");
    Report("CleanHtml, \"&nbsp;\" entries", 100000, CleanSeconds(nbsp.repeated(100000)), 1000000,
           CleanSeconds(nbsp.repeated(1000000)));
    // Each removal joins "&nb" and "sp;" into a new match.
    Report("CleanHtml, nested \"&nb&nbsp;sp;\" entries", 100000,
           CleanSeconds(QStringLiteral("&nb").repeated(100000) + nbsp +
                        QStringLiteral("sp;").repeated(100000)),
           1000000,
           CleanSeconds(QStringLiteral("&nb").repeated(1000000) + nbsp +
                        QStringLiteral("sp;").repeated(1000000)));
    return 0;
}
