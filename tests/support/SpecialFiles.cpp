/*
 * Puts pipes, device links and folders at a path and clears whatever stood there, with POSIX calls
 * for the first two.
 */
#include "tests/support/SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

const char* SpecialFileName(SpecialFile kind) {
    switch (kind) {
    case SpecialFile::NamedPipe:
        return "named pipe";
    case SpecialFile::DeviceLink:
        return "link to /dev/zero";
    case SpecialFile::Folder:
        return "folder";
    }
    return "?";
}

void RemoveAnyFile(const QString& path) {
    const QFileInfo info(path);
    // isDir follows links, so without the second check a link to a folder would have the target's
    // contents deleted; this way only the link goes.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void MakeSpecialFile(SpecialFile kind, const QString& path) {
    // mkfifo, symlink and mkdir all fail on an existing path, so it must be cleared first.
    RemoveAnyFile(path);
    const QFileInfo info(path);
    ASSERT_TRUE(QDir().mkpath(info.path())) << path.toStdString();
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case SpecialFile::NamedPipe:
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0) << path.toStdString();
        break;
    case SpecialFile::DeviceLink:
        ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0) << path.toStdString();
        break;
    case SpecialFile::Folder:
        ASSERT_TRUE(QDir().mkdir(path)) << path.toStdString();
        break;
    }
}
