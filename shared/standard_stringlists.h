#pragma once
// The suite's list files: a string list kept in a small text file of its own, written with a
// fixed first comment line and a header, read back without empty and comment lines.

#include "platform/rtl/Classes.h"

#include <QString>

class TStandardStringlist : public TStringList {
public:
    TStandardStringlist() = default;

    // Replaces the lines by the file's, dropping empty lines and lines that begin with ";" or
    // "[", all but the last line, which always stays. A missing file changes nothing.
    void LoadFromFile(const QString& FileName) override;
    // Writes "; PELLORAN TOOLS", the header and the lines, each ended by CR LF, as 8-bit text in
    // the system's code page. An empty list writes nothing. Raises EInOutError when it fails.
    void SaveToFile(const QString& FileName) override;

    static QString StandardSyntaxAdvice();

    const QString& Header() const { return fHeader; }
    void SetHeader(const QString& value) { fHeader = value; }
    bool Modified() const { return fModified; }
    void SetModified(bool value) { fModified = value; }
    const QString& SaveFolder() const { return fSaveFolder; }
    void SetSaveFolder(const QString& value) { fSaveFolder = value; }
    const QString& SaveFilename() const { return fFilename; }
    void SetSaveFilename(const QString& value) { fFilename = value; }

private:
    // Kept for the owner, which names the file on every load and save.
    QString fSaveFolder;
    QString fFilename;
    QString fHeader;
    bool fModified = false;
};
