#pragma once
// A small file system of a test's own, so that a full disk is met for real: a tmpfs mounted on
// a folder, unmounted when the object goes. Mounting takes the right to (root in a sandbox);
// where it is missing, Mounted() says so and the test skips.

#include <QByteArray>
#include <QString>

#include <cstdint>

class SmallFileSystem {
public:
    // Creates the folder and mounts a tmpfs of `size` ("256k") on it.
    SmallFileSystem(const QString& folder, const char* size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return fMounted; }
    // The blocks free at this moment.
    uint64_t FreeBlocks() const;

private:
    QByteArray fFolder;
    bool fMounted = false;
};
