/*
 * Mounts a tmpfs for the object's lifetime; a failed mount leaves only the folder, and nothing is
 * unmounted.
 */
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <sys/statvfs.h>

SmallFileSystem::SmallFileSystem(const QString& folder, const char* size, Options options)
    : fFolder(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    // A size of "256k" with 10 inodes gives "size=256k,nr_inodes=10".
    QByteArray data = QByteArray("size=") + size;
    if (options.inodes > 0)
        data += ",nr_inodes=" + QByteArray::number(options.inodes);
    const unsigned long flags = options.readOnly ? MS_RDONLY : 0;
    fMounted = ::mount("tmpfs", fFolder.constData(), "tmpfs", flags, data.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // Detaching succeeds even while files on the mount are still open.
    if (fMounted)
        ::umount2(fFolder.constData(), MNT_DETACH);
}

uint64_t SmallFileSystem::FreeBlocks() const {
    struct statvfs info {};
    return ::statvfs(fFolder.constData(), &info) == 0 ? uint64_t(info.f_bfree) : 0;
}
