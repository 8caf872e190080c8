#pragma once
// Versions pages in the maker's layout, for the tests, the benchmarks and the demo: an archive
// table after "zipped files" and a file table after "(descending date order)...".

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct PageArchive {
    QString name;
    QString size; // the size cell as written, e.g. "1,500 K"
};

struct PageFile {
    QString name;
    QString archive;
    QString description;
    QString version;
    QString size; // the uncompressed-size cell as written, e.g. "1,234"
    QString checksum;
};

inline QByteArray VersionsPageHtml(const QList<PageArchive>& archives,
                                   const QList<PageFile>& files) {
    QString page = QStringLiteral("<html><body><h1>Pelloran Tools 5</h1>\r\n"
                                  "<p>The zipped files:</p>\r\n<table>\r\n"
                                  "<tr><td>archive</td><td>date</td><td>size</td></tr>\r\n");
    for (const PageArchive& archive : archives)
        page += QStringLiteral("<tr><td>%1</td><td>12 May 2026</td><td>%2</td></tr>\r\n")
                    .arg(archive.name, archive.size);
    page += QStringLiteral("</table>\r\n<p>Every file (descending date order)...</p>\r\n<table>\r\n"
                           "<tr><td>file</td><td>in</td><td>description</td><td>version</td>"
                           "<td>date</td><td>size</td><td>checksum</td></tr>\r\n");
    for (const PageFile& file : files)
        page += QStringLiteral("<tr BGCOLOR=#E0E0E0><td><STRONG>%1</STRONG></td><td>%2</td>"
                               "<td>%3</td><td>%4</td><td>12 May 2026</td><td>%5</td>"
                               "<td>%6</td></tr>\r\n")
                    .arg(file.name, file.archive, file.description, file.version, file.size,
                         file.checksum);
    page += QStringLiteral("</table></body></html>\r\n");
    return page.toLatin1();
}

// The sum of the bytes as the page's checksum column writes it: upper-case hexadecimal.
inline QString ByteSumHex(const QByteArray& bytes) {
    uint64_t sum = 0;
    for (const char c : bytes)
        sum += uint8_t(c);
    return QString::number(sum, 16).toUpper();
}

// A byte count with "," between groups of three digits, as the page writes sizes.
inline QString GroupedDigits(int64_t value) {
    const QString digits = QString::number(value);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += u',';
        text += digits[i];
    }
    return text;
}
