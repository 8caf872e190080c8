/*
 * Builds archives by laying the members out on disk and running the external zip tool over them,
 * and finds or alters fields in the finished bytes. The byte-level functions share one scan that
 * looks for a header signature followed by a given member name. BuildZip works on files, while the
 * others take the archive's content already loaded into memory.
 */
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034b50;
constexpr uint32_t DirectoryEntrySignature = 0x02014b50;
constexpr qsizetype LocalHeaderSize = 30;
constexpr qsizetype DirectoryEntrySize = 46;

// ZIP numbers are little-endian: the bytes 34 12 read as 0x1234. The cast to uint8_t keeps a byte
// above 0x7F from being sign-extended.
uint32_t Read16(const QByteArray& b, qsizetype at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Read32(const QByteArray& b, qsizetype at) {
    return Read16(b, at) | Read16(b, at + 2) << 16;
}
void Write32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Calls back with the offset of every header of that signature that names the member.
template <class Visit>
void ForEachHeader(const QByteArray& archive, uint32_t signature, qsizetype fixedSize,
                   qsizetype nameLengthAt, const QString& name, Visit visit) {
    const QByteArray wanted = QFile::encodeName(name);
    // Moves on one byte at a time instead of following the archive's structure. The bound keeps
    // the fixed part of a header within the array. The visitor may patch the same array during the
    // scan, as long as its size stays the same.
    for (qsizetype at = 0; at + fixedSize <= archive.size(); ++at) {
        if (Read32(archive, at) != signature)
            continue;
        const qsizetype length = qsizetype(Read16(archive, at + nameLengthAt));
        if (archive.mid(at + fixedSize, length) == wanted)
            visit(at);
    }
}

} // namespace

QString BuildZip(const QString& archive, const QList<TZipMember>& members,
                 const QStringList& options) {
    const QString source = archive + QStringLiteral(".src");
    // Leftovers of an earlier run that failed before its own cleanup would otherwise mix with the
    // new members.
    QDir(source).removeRecursively();
    QStringList arguments = options;
    // The archive's path must be absolute because zip runs inside the source folder, to which the
    // member names are relative.
    arguments << QStringLiteral("-q") << QFileInfo(archive).absoluteFilePath();
    for (const TZipMember& member : members) {
        const QString path = source + u'/' + member.name;
        QDir().mkpath(member.kind == TZipMember::Folder ? path : QFileInfo(path).path());
        if (member.kind == TZipMember::Symlink) {
            if (!QFile::link(QString::fromUtf8(member.content), path))
                throw std::runtime_error("cannot link " + path.toStdString());
        } else if (member.kind == TZipMember::File) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(member.content) != member.content.size())
                throw std::runtime_error("cannot write " + path.toStdString());
            file.close();
            if (::chmod(QFile::encodeName(path).constData(), mode_t(member.permissions)) != 0)
                throw std::runtime_error("cannot chmod " + path.toStdString());
        }
        arguments << member.name;
    }
    // zip adds to an archive that already exists, so old members would survive in the new one.
    QFile::remove(archive);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(source);
    process.start(QStringLiteral("zip"), arguments);
    // waitForFinished also answers false when zip could not be started, so a missing tool raises
    // the error too.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("zip " + arguments.join(u' ').toStdString() +
                                 " failed: " + process.readAll().toStdString());
    QDir(source).removeRecursively();
    return archive;
}

qsizetype MemberDataOffset(const QByteArray& archive, const QString& name) {
    qsizetype offset = -1;
    ForEachHeader(archive, LocalHeaderSignature, LocalHeaderSize, 26, name, [&](qsizetype at) {
        // Keeps the first match only. The data follows the fixed header, the name and the extra
        // field: a header at 0 with a 5-byte name and 28 extra bytes gives 30 + 5 + 28 = 63.
        if (offset < 0)
            offset = at + LocalHeaderSize + qsizetype(Read16(archive, at + 26)) +
                     qsizetype(Read16(archive, at + 28));
    });
    if (offset < 0)
        throw std::runtime_error("no member " + name.toStdString());
    return offset;
}

void SetStatedSize(QByteArray& archive, const QString& name, uint32_t size) {
    int patched = 0;
    ForEachHeader(archive, LocalHeaderSignature, LocalHeaderSize, 26, name, [&](qsizetype at) {
        // The uncompressed size sits at offset 22 in a local header, but at 24 in a directory
        // entry.
        Write32(archive, at + 22, size);
        ++patched;
    });
    ForEachHeader(archive, DirectoryEntrySignature, DirectoryEntrySize, 28, name,
                  [&](qsizetype at) {
                      Write32(archive, at + 24, size);
                      ++patched;
                  });
    // One local header and one directory entry make 2. An absent name gives 0 and a name held
    // twice gives 4; in the latter case the bytes have already been changed when this throws.
    if (patched != 2)
        throw std::runtime_error("cannot patch the sizes of " + name.toStdString());
}
