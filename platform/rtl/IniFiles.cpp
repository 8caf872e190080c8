/*
 * Reads an INI file into a flat list of section, key and value entries once, in the constructor,
 * and answers lookups by a linear search of that list. Later changes to the file are not seen.
 */
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/Classes.h"

namespace {

QString Unquoted(const QString& value) {
    // Needs two characters, so that a lone quote is not taken as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fFileName(fileName) {
    if (!FileExists(fileName))
        return;
    TStringList lines;
    try {
        lines.LoadFromFile(fileName);
    } catch (const Exception&) {
        // FileExists does not prove that the file can be read, so a failed load also leaves the
        // list empty.
        return;
    }
    QString section;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = Trim(lines[i]);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = Trim(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without an equals sign and lines with nothing before it.
        if (equals <= 0)
            continue;
        fEntries.push_back(
            Entry{section, Trim(line.left(equals)), Unquoted(Trim(line.mid(equals + 1)))});
    }
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& defaultValue) const {
    for (const Entry& entry : fEntries)
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
            entry.key.compare(ident, Qt::CaseInsensitive) == 0)
            return entry.value;
    return defaultValue;
}
