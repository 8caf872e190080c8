/*
 * Reads the directory of a ZIP archive through libzip and writes chosen entries to disk. ReadZip
 * opens the archive and fills fEntries and fIndex; UnZip then lets Selected work out which entries
 * DoAll or fFilesList picks and hands them one by one to ExtractEntry. SetZipName drops what was
 * read, so ReadZip has to run again before the next UnZip. A skipped entry is reported through
 * OnSkippingFile and the run goes on, while damaged data or a failed write raises an exception
 * that ends it. fBusy keeps a handler from re-entering these calls.
 */
#include "platform/zip/VCLUnZip.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used for a new file when the archive's own permissions are absent or not wanted.
constexpr int DefaultPermissions = 0644;
constexpr int PermissionBits = 0777; // never set-user-id, set-group-id or sticky
constexpr uint32_t DosDirectoryAttribute = 0x10;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// The message belongs to the zip_error_t, so it is copied into a QString before zip_error_fini
// releases it.
QString LibzipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// These errors would hit the following entries as well, so callers raise an exception for them;
// other creation errors, such as a denied permission, cost just the one entry.
bool IsDiskFullOrBroken(int error) {
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

// An extracted file that could not be written in full, with the system's reason.
[[noreturn]] void RaiseWriteError(const QString& target, int error) {
    throw EZipWriteError(QStringLiteral("Cannot write %1: %2").arg(target, SysErrorMessage(error)));
}

// An empty part, "." or ".." would name a folder itself or its parent instead of something inside
// it.
bool IsPlainNamePart(const QString& part) {
    return !part.isEmpty() && part != u"." && part != u"..";
}

// Closes the entry on each way out of ExtractEntry, exceptions included; not copyable, as a copy
// would close it twice.
class TEntryFile {
public:
    explicit TEntryFile(zip_file_t* file) : fFile(file) {}
    TEntryFile(const TEntryFile&) = delete;
    TEntryFile& operator=(const TEntryFile&) = delete;
    ~TEntryFile() { zip_fclose(fFile); }
    zip_file_t* get() const { return fFile; }

private:
    zip_file_t* fFile;
};

} // namespace

// Owns the libzip handle. zip_discard closes it without writing anything back, which suits an
// archive opened read-only.
struct TVCLUnZip::TArchive {
    explicit TArchive(zip_t* archive) : zip(archive) {}
    TArchive(const TArchive&) = delete;
    TArchive& operator=(const TArchive&) = delete;
    ~TArchive() { zip_discard(zip); }
    zip_t* zip;
};

// Refuses a second call into the reader from a handler that runs while it works.
class TVCLUnZip::TBusy {
public:
    explicit TBusy(bool& busy) : fBusy(busy) {
        // Throwing from the constructor means the destructor does not run, so the flag stays set
        // for the outer call that owns it.
        if (fBusy)
            throw EVCLZipException(QStringLiteral("The ZIP reader is busy"));
        fBusy = true;
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
    ~TBusy() { fBusy = false; }

private:
    bool& fBusy;
};

TVCLUnZip::TVCLUnZip() = default;
TVCLUnZip::~TVCLUnZip() = default;

void TVCLUnZip::SetZipName(const QString& zipName) {
    TBusy busy(fBusy);
    CloseArchive();
    fZipName = zipName;
}

// The three go together: fIndex holds positions in fEntries, and those are also libzip's entry
// indexes in fArchive. Takes no TBusy itself, because its callers already hold the flag and a
// second one would throw.
void TVCLUnZip::CloseArchive() {
    fArchive.reset();
    fEntries.clear();
    fIndex.clear();
}

void TVCLUnZip::ReadZip() {
    TBusy busy(fBusy);
    CloseArchive();
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the fstat check
    // below then turns away whatever is not a regular file.
    const int fd = ::open(Native(fZipName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw EBadZipFile(
            QStringLiteral("Cannot open %1: %2").arg(fZipName, SysErrorMessage(errno)));
    struct stat status {};
    FILE* stream = nullptr;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !(stream = ::fdopen(fd, "rb"))) {
        ::close(fd);
        throw EBadZipFile(QStringLiteral("%1 is not a file that can be read").arg(fZipName));
    }
    zip_error_t error;
    zip_error_init(&error);
    // Ownership moves along step by step: fdopen takes over the descriptor, the source takes over
    // the stream, and the opened archive takes over the source. Each failure branch therefore
    // frees just the outermost object reached so far.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1 /* to the end */, &error);
    if (!source) {
        ::fclose(stream);
        zip_error_fini(&error);
        throw EBadZipFile(QStringLiteral("Cannot read %1").arg(fZipName));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(source); // closes the stream
        throw EBadZipFile(
            QStringLiteral("%1 is not a complete ZIP archive: %2").arg(fZipName, reason));
    }
    zip_error_fini(&error);
    fArchive = std::make_unique<TArchive>(archive);

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    fEntries.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        // One unreadable directory entry rejects the whole archive, and closing it first leaves no
        // half-filled list behind.
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0) {
            CloseArchive();
            throw EBadZipFile(QStringLiteral("%1 has a damaged directory entry").arg(fZipName));
        }
        TEntry entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.folded = entry.name.toCaseFolded();
        entry.size = int64_t(stat.size);
        entry.mtime = stat.mtime;
        entry.encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        entry.regularFile = !entry.name.endsWith(u'/');
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(index), 0, &system,
                                             &attributes) == 0) {
            // Unix archivers keep the file mode in the upper 16 bits: 0x81A40000 gives octal
            // 100644, a regular file with permissions 0644. A mode without type bits still counts
            // as a regular file; links, folders and devices do not.
            const mode_t mode = mode_t(attributes >> 16);
            if (system == ZIP_OPSYS_UNIX && mode != 0) {
                if ((mode & S_IFMT) != 0 && !S_ISREG(mode))
                    entry.regularFile = false;
                entry.permissions = int(mode & PermissionBits);
            } else if (system == ZIP_OPSYS_DOS && (attributes & DosDirectoryAttribute)) {
                entry.regularFile = false;
            }
        }
        // Names that are equal or differ only in case share one list, so asking for such a name
        // selects all of its entries.
        fIndex[entry.folded].push_back(uint64_t(index));
        fEntries.push_back(std::move(entry));
    }
}

std::vector<TVCLUnZip::TSelection> TVCLUnZip::Selected() const {
    // Exact names come from the index, so that one entry of a large archive costs no walk
    // through all of them; only "*" and "?" need the walk.
    std::vector<TSelection> result;
    if (DoAll) {
        // One pass yields each entry once and in archive order, so the sorting and removal of
        // duplicates below are not needed.
        for (uint64_t index = 0; index < fEntries.size(); ++index)
            result.push_back({index, ExtractFileName(fEntries[index].name)});
        return result;
    }
    for (int line = 0; line < fFilesList.Count(); ++line) {
        // A line that matches no entry is passed over without an error or an event. Patterns are
        // compared with the whole stored name, folders included.
        const QString& wanted = fFilesList[line];
        const QString folded = wanted.toCaseFolded();
        if (wanted.contains(u'*') || wanted.contains(u'?')) {
            for (uint64_t index = 0; index < fEntries.size(); ++index)
                if (WildcardMatch(folded, fEntries[index].folded))
                    result.push_back({index, ExtractFileName(fEntries[index].name)});
        } else if (const auto found = fIndex.constFind(folded); found != fIndex.cend()) {
            // Written under the name the caller asked for, as its case may differ.
            for (const uint64_t index : *found)
                result.push_back({index, ExtractFileName(wanted)});
        }
    }
    // Archive order; an entry that several lines select is taken for the first of them.
    std::stable_sort(result.begin(), result.end(),
                     [](const TSelection& a, const TSelection& b) { return a.index < b.index; });
    // The stable sort kept line order among equal indexes, so unique retains the first line's
    // choice: for an entry "readme.txt", the lines "README.TXT" and "*.txt" in that order write
    // "README.TXT".
    result.erase(
        std::unique(result.begin(), result.end(),
                    [](const TSelection& a, const TSelection& b) { return a.index == b.index; }),
        result.end());
    return result;
}

int TVCLUnZip::UnZip() {
    TBusy busy(fBusy);
    // Declared after the TBusy, so a refused nested call leaves the running call's list alone;
    // from here on the list is emptied on success and on exceptions alike.
    struct TEmptyOnExit {
        TStringList& list;
        ~TEmptyOnExit() { list.Clear(); }
    } emptyOnExit{fFilesList};
    if (!fArchive)
        throw EBadZipFile(QStringLiteral("No ZIP archive has been read"));
    int written = 0;
    for (const TSelection& selection : Selected()) {
        if (OnBetweenChunks)
            OnBetweenChunks();
        if (ExtractEntry(selection))
            ++written;
    }
    return written;
}

// The result is false so that ExtractEntry can report and leave in one statement, and UnZip does
// not count the entry.
bool TVCLUnZip::Skip(TSkipReason reason, const QString& name, uint64_t index) {
    if (OnSkippingFile) {
        bool retry = false;
        OnSkippingFile(this, reason, name, int32_t(index), retry);
    }
    return false;
}

bool TVCLUnZip::ExtractEntry(const TSelection& selection) {
    const TEntry& entry = fEntries[selection.index];
    const QString storedName = entry.name;
    // A folder entry is named without its closing delimiter, so that its name part shows.
    QString shownName = storedName;
    while (shownName.endsWith(u'/'))
        shownName.chop(1);
    if (!IsPlainNamePart(selection.fileName))
        return Skip(srCreateError, shownName, selection.index);

    QString folder = DestDir.isEmpty() ? QStringLiteral(".") : DestDir;
    if (RecreateDirs) {
        // With DestDir "out", the stored name "a/b/c.txt" leads to the folder "out/a/b";
        // "../c.txt" and "/a/c.txt" are skipped. Without RecreateDirs the stored folders are
        // ignored.
        const QString folderPart = ExtractFilePath(storedName);
        const QStringList parts = folderPart.split(u'/', Qt::SkipEmptyParts);
        for (const QString& part : parts)
            if (!IsPlainNamePart(part) || folderPart.startsWith(u'/'))
                return Skip(srCreateError, shownName, selection.index);
        if (!parts.isEmpty())
            folder += u'/' + parts.join(u'/');
    }
    const QString target = IncludeTrailingPathDelimiter(folder) + selection.fileName;
    const QByteArray nativeTarget = Native(target);

    // This check and the next come before ForceDirectories, so an entry they refuse creates no
    // folders.
    if (!entry.regularFile)
        return Skip(srCreateError, target, selection.index);
    if (entry.encrypted)
        return Skip(srBadPassword, target, selection.index);
    if (!ForceDirectories(folder))
        return Skip(srCreateError, target, selection.index);

    int permissions = DefaultPermissions;
    struct stat existing {};
    // lstat looks at the link itself, so even a link that points nowhere counts as existing. A
    // regular file that gets replaced passes its permissions on, unless the archive's own are
    // taken below.
    if (::lstat(nativeTarget.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return Skip(srCreateError, target, selection.index);
        if (OverwriteMode == TUZOverwriteMode::Never)
            return Skip(srNoOverwrite, target, selection.index);
        // A symbolic link is replaced, not written through; its own bits mean nothing.
        if (S_ISREG(existing.st_mode))
            permissions = int(existing.st_mode & PermissionBits);
    }
    if (RetainAttributes && entry.permissions >= 0)
        permissions = entry.permissions;

    zip_file_t* opened = zip_fopen_index(fArchive->zip, selection.index, 0);
    if (!opened) {
        const int code = zip_error_code_zip(zip_get_error(fArchive->zip));
        // A method or encryption libzip cannot handle concerns this entry alone and is skipped;
        // other failures suggest a damaged archive and end the run.
        if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD ||
            code == ZIP_ER_WRONGPASSWD)
            return Skip(srFileOpenError, target, selection.index);
        throw EZipDataError(QStringLiteral("%1: cannot read %2: %3")
                                .arg(fZipName, storedName, LibzipMessage(code)));
    }
    TEntryFile file(opened);

    std::unique_ptr<TReplacingFileStream> out;
    try {
        out = std::make_unique<TReplacingFileStream>(target);
    } catch (const EFCreateError& error) {
        if (IsDiskFullOrBroken(error.ErrorCode()))
            RaiseWriteError(target, error.ErrorCode());
        return Skip(srCreateError, target, selection.index);
    }

    fBuffer.resize(size_t(ChunkSize));
    int64_t total = 0;
    bool crcMismatch = false;
    for (;;) {
        if (OnBetweenChunks)
            OnBetweenChunks();
        const zip_int64_t count = zip_fread(file.get(), fBuffer.data(), zip_uint64_t(ChunkSize));
        if (count < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file.get()));
            if (code == ZIP_ER_CRC) {
                // Leaves the loop instead of throwing: if the length is right, the entry returns
                // false before Commit and the run continues.
                crcMismatch = true;
                break;
            }
            if (code == ZIP_ER_COMPRESSED_DATA || code == ZIP_ER_ZLIB)
                throw EZCompressionError(QStringLiteral("%1: the compressed data of %2 is damaged")
                                             .arg(fZipName, storedName));
            throw EZipDataError(QStringLiteral("%1: cannot read %2: %3")
                                    .arg(fZipName, storedName, LibzipMessage(code)));
        }
        if (count == 0)
            break;
        // Tested before the write, so surplus bytes are not written: with a stated size of 100 and
        // 64 bytes done, a chunk of 40 makes 104 and raises.
        if (total + count > entry.size)
            throw EZipDataError(QStringLiteral("%1: %2 holds more data than its stated size")
                                    .arg(fZipName, storedName));
        if (out->Write(fBuffer.data(), count) != count)
            RaiseWriteError(target, out->WriteError());
        total += count;
    }
    if (total < entry.size)
        throw EZipDataError(QStringLiteral("%1: the data of %2 ends before its stated size")
                                .arg(fZipName, storedName));
    // libzip compares the CRC-32 of what it delivered with the stored one at the end of the data.
    if (crcMismatch)
        return false;

    // Set after the last write, which would otherwise move the modification time again, and
    // through the handle, before Commit. fchmod applies the bits exactly, whatever the umask.
    const struct timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
    if (::fchmod(out->Handle(), mode_t(permissions)) != 0 || ::futimens(out->Handle(), times) != 0)
        RaiseWriteError(target, errno);
    const bool replace = OverwriteMode == TUZOverwriteMode::Always;
    try {
        out->Commit(replace);
    } catch (const EWriteError& error) {
        RaiseWriteError(target, error.ErrorCode());
    } catch (const EFCreateError& error) {
        // The target appeared while the entry was written.
        if (!replace && error.ErrorCode() == EEXIST)
            return Skip(srNoOverwrite, target, selection.index);
        if (IsDiskFullOrBroken(error.ErrorCode()))
            RaiseWriteError(target, error.ErrorCode());
        return Skip(srCreateError, target, selection.index);
    }
    return true;
}

// Case counts here, so Selected passes both texts case-folded. star is the position of the last
// "*" and resume the place in the name where its match ends. For "a*c" and "abcc", the first "c"
// uses up the pattern too early; the "*" then takes in one more character and the last "c"
// completes the match.
bool WildcardMatch(const QString& pattern, const QString& name) {
    // Greedy match that backtracks only to the last "*": linear in practice, never exponential.
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; what remains of the pattern may only be "*", each matching nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}
