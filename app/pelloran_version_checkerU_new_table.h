#pragma once
// The window's file table: its columns, the marks of column 0, and its size as Connect starts it.
// Private to the window's sources and their tests.

#include <QString>

// One column per field of a versions-page line, after the mark.
enum TFileColumn : int {
    colMark = 0,
    colFileName = 1,
    colArchive = 2,
    colDescription = 3,
    colCurrentVersion = 4,
    colInstalledVersion = 5, // "yours"
    colZipSize = 6,
    colUncompressedSize = 7,
    colChecksum = 8,
};
inline constexpr int kFileTableColumns = 9;
// Connect empties a table of this many rows (the header row included) before it fills it.
inline constexpr int kFileTableRows = 20;

// The marks of column 0.
inline const QString sMarkOK = QStringLiteral("OK");
inline const QString sMarkUpdate = QStringLiteral("*");
inline const QString sMarkNew = QStringLiteral("new");
inline const QString sMarkSkip = QStringLiteral("skip");
inline const QString sMarkError = QStringLiteral("error");
