#pragma once
// The runtime library's classes: the root object, streams and string lists.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event whose only argument is the object that raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A stream's failure; ErrorCode is the system's error number behind it (errno), 0 when none.
class EStreamError : public Exception {
public:
    explicit EStreamError(const QString& message, int errorCode = 0)
        : Exception(message), fErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return fErrorCode; }

private:
    int fErrorCode;
};
PELLORAN_DECLARE_EXCEPTION(EFOpenError, EStreamError);
PELLORAN_DECLARE_EXCEPTION(EFCreateError, EStreamError);
PELLORAN_DECLARE_EXCEPTION(EReadError, EStreamError);
PELLORAN_DECLARE_EXCEPTION(EWriteError, EStreamError);
PELLORAN_DECLARE_EXCEPTION(EStringListError, Exception);

// ---- streams ---------------------------------------------------------------

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Both answer the number of bytes moved, which may be short at the end; the *Buffer forms
    // raise when the count is not met. A file stream raises EReadError when the system fails.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
};

// Open modes; the sharing flags are accepted for the callers' sake, Linux has no share locks.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;

// Unbuffered: every Write goes straight to the system. Only a regular file opens; read only, it
// reads no further than the size it had when it was opened.
class TFileStream : public TStream {
public:
    // Raises EFOpenError (or EFCreateError with fmCreate) with the system's message; a pipe, a
    // device, a socket or a folder raises EFOpenError without waiting for anything.
    TFileStream(const QString& fileName, uint16_t mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Reads at the offset without moving the position, so several threads may read one stream
    // at once. Short only at the end of the file; raises EReadError when the system fails.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;

    const QString& FileName() const { return fFileName; }
    int Handle() const { return fHandle; }

protected:
    // Takes over an open handle.
    TFileStream(int handle, const QString& fileName) : fFileName(fileName), fHandle(handle) {}

private:
    QString fFileName;
    int fHandle = -1;
    int64_t fReadLimit = -1; // none
};

// A new file that takes the place of its target only when complete, the one way in which
// downloads and extracted members are written. Commit flushes it to disk and links or renames
// it over the target; destroyed without Commit, the file goes and the target stays as it was.
// A write that fails marks the file incomplete for good: Commit then refuses it.
//
// Where the folder's file system has unnamed files (O_TMPFILE: ext4, xfs, btrfs, tmpfs) and the
// process can name one (through /proc, or with the capability that AT_EMPTY_PATH needs), the
// file is unnamed until Commit: a killed process leaves nothing partial, the kernel frees it.
// Elsewhere (NFS, CIFS, FUSE such as bindfs; no /proc) it has a short hidden name of fixed
// length, ".pelloran-" + 13 base-36 digits + ".tmp", so any name that the folder accepts works.
// The file holds an flock lock while it lives; a killed process leaves the hidden file until
// the next process makes its first receiving file in that folder, which removes every hidden
// receiving file there whose lock it can take (never one that a running process writes). On a
// file system without flock such a leftover stays. The target itself is never partial: it is
// the earlier file or the whole new one, with one exception, a target that may not be replaced
// on a file system with neither rename flags nor hard links, whose name is first taken by an
// empty file: a kill in that instant leaves the empty file where no target was.
class TReplacingFileStream : public TFileStream {
public:
    // Raises EFCreateError with the system's reason and ErrorCode when no file can be made in
    // the target's folder (ENOSPC for a full disk, EACCES, ENOENT, ...).
    explicit TReplacingFileStream(const QString& targetName);
    ~TReplacingFileStream() override;

    // As TFileStream::Write; a short count records the system's reason in WriteError.
    int64_t Write(const void* buffer, int64_t count) override;
    // The errno of the first failed write, 0 while every write succeeded.
    int WriteError() const { return fWriteError; }

    // Flushes the file and puts it in the target's place; with `replace` false only where no
    // target exists. Raises EWriteError after a failed write or when the flush fails (a full
    // disk, an I/O error), EFCreateError when the file cannot be put in place: ErrorCode EEXIST
    // for a target that exists and may not be replaced, else the system's reason. The file is
    // gone after a failed Commit, and a later Commit raises EWriteError.
    void Commit(bool replace = true);

    const QString& TargetName() const { return fTargetName; }

private:
    struct TCreated {
        int handle;
        QByteArray name; // empty for an unnamed file
    };
    TReplacingFileStream(const QString& targetName, TCreated created);
    // An unnamed file in the target's folder where it can be named later, else a new hidden
    // one, locked either way; raises EFCreateError.
    static TCreated Create(const QString& targetName);
    // A new hidden file in the folder, locked and still under its name; raises EFCreateError.
    static TCreated CreateHidden(const QString& targetName, const QString& folder);
    // Gives the unnamed file a name; false with errno set (EEXIST when the name is taken).
    bool LinkAs(const QByteArray& name) const;
    // Gives the unnamed file a hidden name to rename from; raises EFCreateError.
    void NameForRename();
    void Place(bool replace);
    // Puts the hidden file at the target only where no target exists; raises EFCreateError,
    // with EEXIST for one that exists.
    void PlaceWithoutReplacing(const QByteArray& target);
    void Discard();

    QString fTargetName;
    QByteArray fTempName;
    int fWriteError = 0;
    enum class TState { Writing, Committed, GivenUp };
    TState fState = TState::Writing;
    // Bytes written, and where the part not yet handed to the disk's writeback starts.
    int64_t fWritten = 0;
    int64_t fWritebackStart = 0;
};

// A stream over bytes in memory whose text is read in the system's 8-bit code page.
class TStringStream : public TStream {
public:
    TStringStream() = default;
    explicit TStringStream(const QString& text);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return fBytes.size(); }

    QString DataString() const { return AnsiDecode(fBytes); }
    const QByteArray& Bytes() const { return fBytes; }

private:
    QByteArray fBytes;
    int64_t fPosition = 0;
};

// ---- string lists ----------------------------------------------------------

// An ordered list of texts, each with an optional object that the list does not own.
class TStringList : public TObject {
public:
    TStringList() = default;

    int Count() const { return int(fItems.size()); }
    const QString& Strings(int index) const;
    const QString& operator[](int index) const { return Strings(index); }
    void SetStrings(int index, const QString& s);
    TObject* Objects(int index) const;
    void SetObjects(int index, TObject* object);

    int Add(const QString& s);
    int AddObject(const QString& s, TObject* object);
    void Insert(int index, const QString& s);
    void Delete(int index);
    void Clear();
    // Compares as CaseSensitive says; -1 when absent.
    int IndexOf(const QString& s) const;
    // The first entry that holds the object; -1 when none does.
    int IndexOfObject(const TObject* object) const;

    // Case-insensitive unless set; governs IndexOf and Sort.
    bool CaseSensitive() const { return fCaseSensitive; }
    void SetCaseSensitive(bool value) { fCaseSensitive = value; }

    // Ascending in the collation of the user's locale.
    void Sort();

    // The lines joined, each ended by CR LF.
    QString Text() const;
    // Splits at CR LF, LF or CR; a line break at the very end adds no empty line.
    void SetText(const QString& text);

    // Reads 8-bit text in the system's code page; a UTF-8 or UTF-16 byte-order mark is honoured.
    virtual void LoadFromFile(const QString& fileName);
    // Writes the lines in the system's 8-bit code page, each ended by CR LF.
    virtual void SaveToFile(const QString& fileName);

private:
    struct Item {
        QString text;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;

    std::vector<Item> fItems;
    bool fCaseSensitive = false;
};

// Decodes a text file's bytes: a UTF-8 or UTF-16 byte-order mark is honoured, otherwise the
// bytes are 8-bit text in the system's code page.
QString DecodeTextFileBytes(const QByteArray& bytes);
// The decoder for a text file whose first bytes are `head`, by the same rule; `markLength` is
// set to the length of the byte-order mark, which the caller skips.
QStringDecoder TextFileDecoder(QByteArrayView head, qsizetype& markLength);
// Reads a whole regular file, as large as it was when opened; raises EFOpenError, EReadError
// or EOutOfMemory.
QByteArray ReadFileBytes(const QString& fileName);
