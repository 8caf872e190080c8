#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <sys/statvfs.h>

SmallFileSystem::SmallFileSystem(const QString& folder, const char* size)
    : fFolder(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    const QByteArray options = QByteArray("size=") + size;
    fMounted = ::mount("tmpfs", fFolder.constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (fMounted)
        ::umount2(fFolder.constData(), MNT_DETACH);
}

uint64_t SmallFileSystem::FreeBlocks() const {
    struct statvfs info {};
    return ::statvfs(fFolder.constData(), &info) == 0 ? uint64_t(info.f_bfree) : 0;
}
