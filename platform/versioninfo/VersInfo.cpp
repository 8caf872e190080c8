/*
 * Turns the two version halves found in a file into a four-part number, which stays invalid when
 * the file cannot be opened or yields no version.
 */
#include "platform/versioninfo/VersInfo.h"

#include "platform/versioninfo/PeFile.h"

TVersionNumber::TVersionNumber(uint32_t mostSignificant, uint32_t leastSignificant)
    : fValid(true), fMS(mostSignificant), fLS(leastSignificant) {}

QString TVersionNumber::GetVersionNumberString() const {
    if (!fValid)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(Major()).arg(Minor()).arg(Release()).arg(Build());
}

void TdfsVersionInfoResource::SetFilename(const QString& fileName) {
    fFilename = fileName;
    // Cleared first, so that a file without a version does not keep the previous file's.
    fFileVersion = TVersionNumber();
    TFileByteSource source(fileName);
    if (!source.IsOpen())
        return;
    if (const std::optional<TFixedFileInfo> info = ReadFixedFileInfo(source))
        fFileVersion = TVersionNumber(info->fileVersionMS, info->fileVersionLS);
}
