#pragma once
// ZIP archives made by Info-ZIP zip, and damaged copies of them, for the tests of the reader
// and of Install. Each builder raises std::runtime_error when a tool or a file fails.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct TZipMember {
    enum Kind { File, Symlink, Folder };
    QString name;       // may hold folders: "sub/x.txt"
    QByteArray content; // a file's bytes, or a link's target
    Kind kind = File;
    int permissions = 0644;
};

// Writes the members into a scratch folder beside the archive and runs
// `zip -q OPTIONS ARCHIVE NAMES...` there ("-0" stores, "-P secret" encrypts, "-y" keeps links);
// answers the archive's path.
QString BuildZip(const QString& archive, const QList<TZipMember>& members,
                 const QStringList& options = {});

// Where the named member's data starts in the archive's bytes (after its local header).
qsizetype MemberDataOffset(const QByteArray& archive, const QString& name);
// Writes a new uncompressed size into the member's local header and its directory entry.
void SetStatedSize(QByteArray& archive, const QString& name, uint32_t size);
