// ZIP archives: the reader must refuse or extract any bytes without crashing, and write nothing
// but plain files straight into its destination folder.
#include "platform/zip/VCLUnZip.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir work;
    const QString archive = work.filePath(QStringLiteral("input.zip"));
    const QString dest = work.filePath(QStringLiteral("dest"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TVCLUnZip reader;
    reader.SetZipName(archive);
    reader.DestDir = dest;
    reader.RetainAttributes = true;
    reader.OverwriteMode = TUZOverwriteMode::Always;
    try {
        reader.ReadZip();
        reader.UnZip();
    } catch (const Exception&) {
    }
    // Only the archive and the destination beside it; only plain files inside it.
    const QDir::Filters everything =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(work.path()).entryInfoList(everything))
        if (entry.fileName() != u"input.zip" && entry.fileName() != u"dest")
            abort();
    for (const QFileInfo& entry : QDir(dest).entryInfoList(everything))
        if (entry.isSymLink() || !entry.isFile())
            abort();
    QDir(dest).removeRecursively();
    return 0;
}
