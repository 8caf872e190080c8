#pragma once
// A read-only INI-file reader.

#include <QString>

#include <vector>

class TIniFile {
public:
    // Reads the file once; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString& fileName);

    // Section and key names compare without regard to case; the first matching key counts.
    // Blanks around the value and one pair of enclosing quotes are removed.
    QString ReadString(const QString& section, const QString& ident,
                       const QString& defaultValue) const;
    const QString& FileName() const { return fFileName; }

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    QString fFileName;
    std::vector<Entry> fEntries;
};
