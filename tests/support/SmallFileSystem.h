#pragma once
// A small file system of a test's own, so that a full disk, a disk without room for one more
// file, or a read-only one is met for real: a tmpfs mounted on a folder, unmounted when the
// object goes. Mounting takes the right to (root in a sandbox); where it is missing, Mounted()
// says so and the test skips.

#include <QByteArray>
#include <QString>

#include <cstdint>

class SmallFileSystem {
public:
    // How it is mounted besides its size.
    struct Options {
        bool readOnly = false;
        // How many files and folders it holds, its root included; 0 for the system's default.
        int inodes = 0;
    };
    // Creates the folder and mounts a tmpfs of `size` ("256k") on it; Mounted() tells whether
    // that worked.
    SmallFileSystem(const QString& folder, const char* size, Options options);
    // A writable one with the system's default count of files.
    SmallFileSystem(const QString& folder, const char* size)
        : SmallFileSystem(folder, size, Options{}) {}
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
