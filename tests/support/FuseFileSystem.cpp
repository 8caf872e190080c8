#include "tests/support/FuseFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/vfs.h>

namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr int kMountTimeoutMs = 20000;

bool OnFuse(const QByteArray& folder) {
    struct statfs info {};
    return ::statfs(folder.constData(), &info) == 0 && long(info.f_type) == kFuseMagic;
}

} // namespace

FuseFileSystem::FuseFileSystem(const QString& source, const QString& mountPoint)
    : fMountPoint(QFile::encodeName(mountPoint)) {
    QDir().mkpath(source);
    QDir().mkpath(mountPoint);
    if (!QFileInfo::exists("/dev/fuse") || QStandardPaths::findExecutable("bindfs").isEmpty())
        return;
    // bindfs puts itself in the background once the mount stands.
    QProcess bindfs;
    bindfs.start("bindfs", {source, mountPoint});
    fMounted =
        bindfs.waitForFinished(kMountTimeoutMs) && bindfs.exitCode() == 0 && OnFuse(fMountPoint);
}

FuseFileSystem::~FuseFileSystem() {
    if (!fMounted)
        return;
    // The daemon ends once its mount is gone; as root the kernel call does it, else fusermount.
    if (::umount2(fMountPoint.constData(), MNT_DETACH) != 0)
        QProcess::execute("fusermount", {"-u", "-z", QFile::decodeName(fMountPoint)});
}
