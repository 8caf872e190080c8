#include "platform/rtl/Classes.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <mutex>
#include <new>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---- streams ---------------------------------------------------------------

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A zero count returns without calling Read, so the buffer is not touched and may then be
    // null.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

// Finds the size by seeking to the end, then puts the position back. The position moves in
// between, so this is not for a stream that another thread is using.
int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

TFileStream::TFileStream(const QString& fileName, uint16_t mode) : fFileName(fileName) {
    const QByteArray path = fileName.toLocal8Bit();
    // Tested by equality and before the masks below: the two low bits of fmCreate are zero, so it
    // would otherwise pass for fmOpenRead.
    if (mode == fmCreate) {
        fHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fHandle < 0)
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                    .arg(fileName, SysErrorMessage(errno)));
        return;
    }
    int flags = O_RDONLY;
    // Only the two low bits hold the access; the mask drops the sharing flags, so fmOpenWrite |
    // fmShareDenyWrite (0x21) still gives 1.
    if ((mode & 0x3) == fmOpenWrite)
        flags = O_WRONLY;
    else if ((mode & 0x3) == fmOpenReadWrite)
        flags = O_RDWR;
    // Without O_NONBLOCK, opening a named pipe waits for the other end, which may never come.
    fHandle = ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK);
    // Saved at once, because later calls may change errno. The chain below replaces it when the
    // open succeeded but the file is refused; 0 selects the "Not a regular file" text.
    int error = errno;
    struct stat info {};
    if (fHandle >= 0 && ::fstat(fHandle, &info) != 0)
        error = errno;
    else if (fHandle >= 0 && S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (fHandle >= 0 && !S_ISREG(info.st_mode))
        error = 0; // a pipe, a device or a socket: no content with an end
    else if (fHandle >= 0) {
        ::fcntl(fHandle, F_SETFL, ::fcntl(fHandle, F_GETFL) & ~O_NONBLOCK);
        // A kernel file (procfs) reports size 0 and may yield endless bytes, and another
        // process may go on appending: a reader takes what the file held when it was opened.
        if (flags == O_RDONLY)
            fReadLimit = int64_t(info.st_size);
        return;
    }
    // The destructor does not run for an object whose constructor throws, so a handle that was
    // opened and then refused has to be closed here.
    if (fHandle >= 0) {
        ::close(fHandle);
        fHandle = -1;
    }
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(fileName, error == 0 ? QStringLiteral("Not a regular file")
                                                    : SysErrorMessage(error)));
}

TFileStream::~TFileStream() {
    if (fHandle >= 0)
        ::close(fHandle);
}

namespace {

// Repeats a system read until the count is met or the file ends. A failed read is no end of
// file: a short result would pass for the whole content.
template <typename ReadSome> int64_t ReadFully(void* buffer, int64_t count, ReadSome readSome) {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // The third argument is the number of bytes already read; ReadAt adds it to its offset,
        // while Read ignores it because the system moves the position itself.
        const ssize_t n = readSome(out + done, size_t(count - done), done);
        // A signal broke off the call before any byte was moved, so the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(QStringLiteral("Stream read error. %1").arg(SysErrorMessage(errno)));
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

int64_t TFileStream::Read(void* buffer, int64_t count) {
    // Cuts the request to what is left below the limit: with a limit of 100 and the position at
    // 90, a request for 50 becomes 10. A position past the limit gives a negative rest, clamped to
    // 0, which reads as the end of the file.
    if (fReadLimit >= 0)
        count = std::clamp<int64_t>(fReadLimit - Position(), 0, count);
    return ReadFully(buffer, count,
                     [this](char* out, size_t n, int64_t) { return ::read(fHandle, out, n); });
}

int64_t TFileStream::ReadAt(int64_t offset, void* buffer, int64_t count) const {
    // The same cut as in Read, but from the given offset, so the shared position is not consulted.
    // A negative offset skips the cut and is left for pread to refuse, which raises EReadError.
    if (fReadLimit >= 0 && offset >= 0)
        count = std::clamp<int64_t>(fReadLimit - offset, 0, count);
    return ReadFully(buffer, count, [this, offset](char* out, size_t n, int64_t done) {
        return ::pread(fHandle, out, n, offset + done);
    });
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    // The system may take fewer bytes than offered, so the rest is offered again. An error ends
    // the loop and shows only as a short count, which WriteBuffer turns into EWriteError.
    while (done < count) {
        const ssize_t n = ::write(fHandle, in + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    return ::lseek(fHandle, offset, whence);
}

// Asks the system for the present size without moving the position, and falls back on the seeking
// form only when fstat fails. The answer may exceed the read limit if the file has grown since it
// was opened.
int64_t TFileStream::Size() {
    struct stat info {};
    return ::fstat(fHandle, &info) == 0 ? int64_t(info.st_size) : TStream::Size();
}

namespace {

constexpr int kTempNameAttempts = 100;
constexpr int kTempNameRandomDigits = 13; // a 64-bit number in base 36
constexpr char kTempNamePrefix[] = ".pelloran-";
constexpr char kTempNameSuffix[] = ".tmp";
constexpr mode_t kNewFileMode = 0666; // less the umask, as any new file
constexpr int64_t kWritebackStep = int64_t{8} << 20;

// A hidden name in the folder, as long for every target, so that a target name which the
// folder just accepts is never made too long by it.
QByteArray TempName(const QString& folder) {
    const QString random = QString::number(QRandomGenerator::global()->generate64(), 36)
                               .rightJustified(kTempNameRandomDigits, QLatin1Char('0'));
    return QFile::encodeName(QDir(folder).filePath(QLatin1String(kTempNamePrefix) + random +
                                                   QLatin1String(kTempNameSuffix)));
}

// Exactly the names that TempName makes, so that no file of the user's is ever taken for one.
bool IsTempName(std::string_view name) {
    const std::string_view prefix = kTempNamePrefix;
    const std::string_view suffix = kTempNameSuffix;
    if (name.size() != prefix.size() + kTempNameRandomDigits + suffix.size() ||
        !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view digits = name.substr(prefix.size(), kTempNameRandomDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool HasNoUnnamedFiles(int error) {
    // Older kernels answer EISDIR, file systems without the feature EOPNOTSUPP.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// NFS, CIFS and FUSE answer RENAME_NOREPLACE with EINVAL; old kernels have no renameat2.
bool HasNoRenameFlags(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool HasNoHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The open file's entry in /proc, through which any user may link an unnamed file.
QByteArray ProcEntry(int handle) {
    return "/proc/self/fd/" + QByteArray::number(handle);
}

// Whether LinkAs will be able to give the unnamed file a name: through its /proc entry, or by
// AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH. Without either the file could be written
// whole and never be put in place.
bool CanBeNamed(int handle) {
    const QByteArray self = ProcEntry(handle);
    struct stat viaProc {};
    struct stat own {};
    if (::stat(self.constData(), &viaProc) == 0 && ::fstat(handle, &own) == 0 &&
        SameFile(viaProc, own))
        return true;
    return HasCapability(CAP_DAC_READ_SEARCH);
}

// False only when another open file holds the lock; a file system without flock lets the
// file go unlocked, and then no other process can take its lock either.
bool Lock(int handle) {
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// A hidden receiving file left by a process that has ended: no lock is held on it. Only a
// regular file is opened, so that nothing else under such a name is ever touched.
void RemoveIfAbandoned(int folder, const char* name) {
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return;
    // Writable, as NFS takes an exclusive lock only on a file open for writing.
    const int handle =
        ::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat held {};
    if (::fstat(handle, &held) == 0 && SameFile(held, named) &&
        ::flock(handle, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
        ::unlinkat(folder, name, 0);
    ::close(handle);
}

// Once per folder and process, so that the many files of one run (the members of an Install)
// cost no further look at the folder, and the process's own live files are never looked at
// again. The folder as named: a second name for it sweeps once more, to no harm.
bool FirstVisit(const QString& folder) {
    static std::mutex mutex;
    static QSet<QString> visited;
    const std::lock_guard lock(mutex);
    if (visited.contains(folder))
        return false;
    visited.insert(folder);
    return true;
}

// Removes what killed processes left in the folder under the hidden name.
void SweepLeftovers(const QString& folder) {
    if (!FirstVisit(folder))
        return;
    DIR* entries = ::opendir(QFile::encodeName(folder).constData());
    if (entries == nullptr)
        return; // making the file reports the folder's own fault
    while (const dirent* entry = ::readdir(entries))
        if (IsTempName(entry->d_name))
            RemoveIfAbandoned(::dirfd(entries), entry->d_name);
    ::closedir(entries);
}

QString FolderOf(const QString& targetName) {
    return QFileInfo(targetName).dir().path();
}

[[noreturn]] void RaiseCreateError(const QString& targetName, int error) {
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(targetName, SysErrorMessage(error)),
        error);
}

[[noreturn]] void RaiseWriteError(const QString& targetName, int error) {
    throw EWriteError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(targetName, SysErrorMessage(error)),
        error);
}

} // namespace

TReplacingFileStream::TReplacingFileStream(const QString& targetName)
    : TReplacingFileStream(targetName, Create(targetName)) {}

TReplacingFileStream::TReplacingFileStream(const QString& targetName, TCreated created)
    : TFileStream(created.handle, targetName), fTargetName(targetName),
      fTempName(std::move(created.name)) {}

TReplacingFileStream::TCreated TReplacingFileStream::Create(const QString& targetName) {
    const QString folder = FolderOf(targetName);
    SweepLeftovers(folder);
    const int handle =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (handle < 0 && !HasNoUnnamedFiles(errno))
        RaiseCreateError(targetName, errno);
    if (handle >= 0 && CanBeNamed(handle)) {
        // Held from the start: the file takes a hidden name for a moment when it replaces.
        Lock(handle);
        return {handle, {}};
    }
    if (handle >= 0)
        ::close(handle);
    return CreateHidden(targetName, folder);
}

TReplacingFileStream::TCreated TReplacingFileStream::CreateHidden(const QString& targetName,
                                                                  const QString& folder) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const QByteArray name = TempName(folder);
        const int handle = ::open(name.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (handle < 0 && errno != EEXIST)
            RaiseCreateError(targetName, errno);
        if (handle < 0)
            continue;
        // Another process's sweep may have taken the new file for a leftover before it was
        // locked: then the name is gone, or about to go, and another one is tried.
        struct stat own {};
        struct stat named {};
        if (Lock(handle) && ::fstat(handle, &own) == 0 && ::lstat(name.constData(), &named) == 0 &&
            SameFile(own, named))
            return {handle, name};
        ::close(handle);
    }
    RaiseCreateError(targetName, EEXIST);
}

TReplacingFileStream::~TReplacingFileStream() {
    if (fState == TState::Writing)
        Discard();
}

void TReplacingFileStream::Discard() {
    if (!fTempName.isEmpty())
        ::unlink(fTempName.constData());
    fTempName.clear();
    fState = TState::GivenUp;
}

int64_t TReplacingFileStream::Write(const void* buffer, int64_t count) {
    errno = 0;
    const int64_t done = TFileStream::Write(buffer, count);
    // write() answering 0 for a regular file means no room was left.
    if (done != count && fWriteError == 0)
        fWriteError = errno != 0 ? errno : ENOSPC;
    fWritten += done;
    // The disk starts on what has arrived while more arrives, so that the flush at Commit
    // waits only for the last piece.
    if (fWritten - fWritebackStart >= kWritebackStep) {
        ::sync_file_range(Handle(), fWritebackStart, fWritten - fWritebackStart,
                          SYNC_FILE_RANGE_WRITE);
        fWritebackStart = fWritten;
    }
    return done;
}

void TReplacingFileStream::Commit(bool replace) {
    if (fState == TState::Committed)
        return;
    if (fState == TState::GivenUp)
        throw EWriteError(
            QStringLiteral("Cannot write file \"%1\". It was given up").arg(fTargetName));
    struct TDiscardOnError {
        TReplacingFileStream& stream;
        ~TDiscardOnError() {
            if (stream.fState == TState::Writing)
                stream.Discard();
        }
    } discardOnError{*this};
    if (fWriteError != 0)
        RaiseWriteError(fTargetName, fWriteError);
    if (::fsync(Handle()) != 0)
        RaiseWriteError(fTargetName, errno);
    Place(replace);
    fTempName.clear();
    fState = TState::Committed;
}

void TReplacingFileStream::Place(bool replace) {
    const QByteArray target = QFile::encodeName(fTargetName);
    if (fTempName.isEmpty()) {
        // Linking never replaces: a new target takes the unnamed file's name at once, an
        // existing one needs a name to rename from.
        if (LinkAs(target))
            return;
        if (errno != EEXIST || !replace)
            RaiseCreateError(fTargetName, errno);
        NameForRename();
    }
    if (!replace)
        return PlaceWithoutReplacing(target);
    if (::rename(fTempName.constData(), target.constData()) != 0)
        RaiseCreateError(fTargetName, errno);
}

void TReplacingFileStream::NameForRename() {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const QByteArray name = TempName(FolderOf(fTargetName));
        if (LinkAs(name)) {
            fTempName = name;
            return;
        }
        if (errno != EEXIST)
            RaiseCreateError(fTargetName, errno);
    }
    RaiseCreateError(fTargetName, EEXIST);
}

void TReplacingFileStream::PlaceWithoutReplacing(const QByteArray& target) {
    const char* temp = fTempName.constData();
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (!HasNoRenameFlags(errno))
        RaiseCreateError(fTargetName, errno);
    // A hard link never replaces either; the hidden name then goes. Were the process killed
    // in between, the hidden name is only a second name of the complete target.
    if (::link(temp, target.constData()) == 0) {
        ::unlink(temp);
        return;
    }
    if (!HasNoHardLinks(errno))
        RaiseCreateError(fTargetName, errno);
    // Neither: an empty file of this process's takes the name first, which only an absent
    // target allows, and the rename then replaces nothing but that.
    const int reserved = ::open(target.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (reserved < 0)
        RaiseCreateError(fTargetName, errno);
    ::close(reserved);
    if (::rename(temp, target.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        RaiseCreateError(fTargetName, error);
    }
}

bool TReplacingFileStream::LinkAs(const QByteArray& name) const {
    // Through /proc any user may link an unnamed file; AT_EMPTY_PATH needs a capability.
    const QByteArray self = ProcEntry(Handle());
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
               0 ||
           (errno != EEXIST &&
            ::linkat(Handle(), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0);
}

TStringStream::TStringStream(const QString& text) : fBytes(AnsiEncode(text)) {}

int64_t TStringStream::Read(void* buffer, int64_t count) {
    // Seek may leave the position past the end; the lower bound of 0 makes such a read return
    // nothing instead of a negative count.
    const int64_t available = std::max<int64_t>(0, fBytes.size() - fPosition);
    const int64_t n = std::min(count, available);
    if (n > 0)
        std::memcpy(buffer, fBytes.constData() + fPosition, size_t(n));
    fPosition += n;
    return n;
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    // Overwrites in place and grows only when the end is passed: with 10 bytes held and the
    // position at 8, writing 5 gives an end of 13 and a size of 13.
    const int64_t end = fPosition + count;
    if (end > fBytes.size())
        fBytes.resize(end);
    std::memcpy(fBytes.data() + fPosition, buffer, size_t(count));
    fPosition = end;
    return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? fPosition
                                                            : int64_t(fBytes.size());
    // A target before the start is held at 0, but there is no upper bound. With 10 bytes, -3 from
    // soEnd gives 7 and -20 gives 0.
    fPosition = std::max<int64_t>(0, base + offset);
    return fPosition;
}

// ---- string lists ----------------------------------------------------------

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

const QString& TStringList::Strings(int index) const {
    CheckIndex(index);
    return fItems[size_t(index)].text;
}

void TStringList::SetStrings(int index, const QString& s) {
    CheckIndex(index);
    fItems[size_t(index)].text = s;
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index);
    return fItems[size_t(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
    CheckIndex(index);
    fItems[size_t(index)].object = object;
}

int TStringList::Add(const QString& s) {
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const QString& s, TObject* object) {
    fItems.push_back(Item{s, object});
    return Count() - 1;
}

void TStringList::Insert(int index, const QString& s) {
    // Does not use CheckIndex, since an index equal to Count() is valid here and appends.
    if (index < 0 || index > Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    fItems.insert(fItems.begin() + index, Item{s, nullptr});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    fItems.erase(fItems.begin() + index);
}

void TStringList::Clear() {
    fItems.clear();
}

int TStringList::IndexOf(const QString& s) const {
    const Qt::CaseSensitivity cs = fCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < Count(); ++i)
        if (fItems[size_t(i)].text.compare(s, cs) == 0)
            return i;
    return -1;
}

// Compares addresses only; a null argument finds the first entry without an object.
int TStringList::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (fItems[size_t(i)].object == object)
            return i;
    return -1;
}

void TStringList::Sort() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(fCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // Whole items move, so each object stays with its text, and the stable sort keeps entries that
    // compare equal in their earlier order.
    std::stable_sort(fItems.begin(), fItems.end(), [&](const Item& a, const Item& b) {
        return collator.compare(a.text, b.text) < 0;
    });
}

QString TStringList::Text() const {
    QString text;
    for (const Item& item : fItems) {
        text += item.text;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TStringList::SetText(const QString& text) {
    fItems.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        // Two breaks in a row give an empty entry: "a", CR LF, CR LF, "b" becomes "a", "" and "b".
        // The new entries carry no objects.
        fItems.push_back(Item{text.mid(start, end - start), nullptr});
        // Steps onto the LF of a CR LF pair, so that the pair counts as one break rather than two.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
}

QByteArray ReadFileBytes(const QString& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    QByteArray bytes;
    try {
        bytes.resize(qsizetype(stream.Size()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    }
    // The file may have shrunk since its size was taken, so the array is cut to the bytes really
    // read. Growth after opening is left out by the stream's read limit.
    bytes.truncate(qsizetype(stream.Read(bytes.data(), bytes.size())));
    return bytes;
}

// Sets markLength on every path, 0 when there is no mark, so the caller can slice by it without a
// test.
QStringDecoder TextFileDecoder(QByteArrayView head, qsizetype& markLength) {
    if (head.startsWith("\xEF\xBB\xBF")) {
        markLength = 3;
        return QStringDecoder(QStringConverter::Utf8);
    }
    markLength = 2;
    if (head.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE);
    if (head.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE);
    markLength = 0;
    return AnsiDecoder();
}

QString DecodeTextFileBytes(const QByteArray& bytes) {
    qsizetype markLength = 0;
    QStringDecoder decoder = TextFileDecoder(bytes, markLength);
    return decoder.decode(QByteArrayView(bytes).sliced(markLength));
}

void TStringList::LoadFromFile(const QString& fileName) {
    // Reading and decoding finish before SetText clears the list, so a file that cannot be read
    // leaves the old entries in place.
    SetText(DecodeTextFileBytes(ReadFileBytes(fileName)));
}

void TStringList::SaveToFile(const QString& fileName) {
    // Encoded before the file is opened, because fmCreate empties an existing file at once.
    const QByteArray bytes = AnsiEncode(Text());
    TFileStream stream(fileName, fmCreate);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}
