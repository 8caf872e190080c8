#pragma once
// A FUSE file system of a test's own, for the network and FUSE homes that offer neither unnamed
// files nor rename flags: a folder mirrored by bindfs onto another, unmounted when the object
// goes. Mounting takes /dev/fuse, the bindfs program (tools/setup installs it) and the right to
// mount; where one is missing, Mounted() says so and the test skips.

#include <QByteArray>
#include <QString>

class FuseFileSystem {
public:
    // Creates both folders and mounts `source` on `mountPoint` through bindfs.
    FuseFileSystem(const QString& source, const QString& mountPoint);
    ~FuseFileSystem();
    FuseFileSystem(const FuseFileSystem&) = delete;
    FuseFileSystem& operator=(const FuseFileSystem&) = delete;

    bool Mounted() const { return fMounted; }

private:
    QByteArray fMountPoint;
    bool fMounted = false;
};
