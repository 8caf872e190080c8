/*
 * Implements byte streams over files and memory, and a list of texts that loads and saves itself
 * through file streams. File reads go through ReadFully, which repeats the system call until the
 * count is met or the file ends; file writes report a short count and leave the raising to
 * WriteBuffer. A replacing stream writes to a temporary file beside its target, so Commit has to
 * run before the stream is destroyed or the new content is dropped. Loading a list runs from
 * ReadFileBytes through the decoder that TextFileDecoder picks to SetText; saving runs from Text
 * through AnsiEncode to a file opened with fmCreate.
 */
#include "platform/rtl/Classes.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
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

// A file of its own beside the target, made with O_EXCL so that nothing already there is
// touched: a hidden name made of the target's name and a random part.
std::pair<int, QString> CreateBeside(const QString& targetName) {
    const QFileInfo target(targetName);
    constexpr int kAttempts = 100;
    // Starts as EEXIST so that the loop is entered. Only a name already taken is worth another
    // random part; any other error, such as a missing folder, ends the loop at once and is
    // reported.
    int error = EEXIST;
    for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
        // The same folder as the target keeps the later rename within one directory. The random
        // part is padded to eight hexadecimal digits: for "a.txt" and the number 0xBEEF the name
        // is ".a.txt.0000beef.part".
        const QString name = target.dir().filePath(
            QStringLiteral(".%1.%2.part")
                .arg(target.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int handle =
            ::open(name.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0)
            return {handle, name};
        error = errno;
    }
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(targetName, SysErrorMessage(error)));
}

} // namespace

// Delegates so that CreateBeside runs once and both halves of its result, the handle and the
// temporary name, reach the base class together.
TReplacingFileStream::TReplacingFileStream(const QString& targetName)
    : TReplacingFileStream(targetName, CreateBeside(targetName)) {}

TReplacingFileStream::TReplacingFileStream(const QString& targetName,
                                           std::pair<int, QString> created)
    : TFileStream(created.first, created.second), fTargetName(targetName) {}

// Runs before the base destructor closes the handle; Linux allows a file to be unlinked while it
// is open. FileName() is still the temporary name here.
TReplacingFileStream::~TReplacingFileStream() {
    if (!fCommitted)
        ::unlink(FileName().toLocal8Bit().constData());
}

// Writes are unbuffered, so the system already has the bytes when the name changes. A failed
// rename leaves fCommitted false, which makes the destructor remove the temporary file; a second
// call after success does nothing.
void TReplacingFileStream::Commit() {
    if (fCommitted)
        return;
    if (::rename(FileName().toLocal8Bit().constData(), fTargetName.toLocal8Bit().constData()) != 0)
        throw EWriteError(QStringLiteral("Cannot replace file \"%1\". %2")
                              .arg(fTargetName, SysErrorMessage(errno)));
    fCommitted = true;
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
