#pragma once
// The ZIP reader: extracts selected members of one archive, flat, into a destination folder.
// Every member is written as the runtime's receiving file (TReplacingFileStream) in its target's
// folder, flushed to disk and put over the target only when complete and its CRC-32 matched,
// so a failed extraction (a damaged member, a full disk, a killed process) leaves the earlier
// file exactly as it was and no partial file. Nothing is written outside the destination
// folder.

#include "platform/rtl/Classes.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

// The reader's own error family.
PELLORAN_DECLARE_EXCEPTION(EVCLZipException, Exception);
// The file is no complete ZIP archive, or it cannot be opened or read as one.
PELLORAN_DECLARE_EXCEPTION(EBadZipFile, EVCLZipException);
// A member's data ends before its stated size, runs past it, or cannot be read.
PELLORAN_DECLARE_EXCEPTION(EZipDataError, EVCLZipException);
// An extracted file could not be written in full (a full disk, an I/O error).
PELLORAN_DECLARE_EXCEPTION(EZipWriteError, EVCLZipException);
// A member's compressed data is damaged. Deliberately outside the reader's family.
PELLORAN_DECLARE_EXCEPTION(EZCompressionError, Exception);

// What becomes of a target file that exists already.
enum class TUZOverwriteMode {
    Always, // replaced
    Never,  // left unchanged; the entry is skipped with srNoOverwrite
};

// Why an entry is skipped.
enum TSkipReason {
    srBadPassword,   // the entry is encrypted
    srNoOverwrite,   // the target exists and the mode is Never
    srFileOpenError, // the entry's data cannot be opened (an unsupported method)
    srCreateError,   // the target cannot be created, or the entry is no regular file
};

class TVCLUnZip;
// Called once for each skipped entry with the path it would have been written to (or its
// stored name when it has none); the reader never retries, whatever `Retry` says.
using TSkippingFileEvent = std::function<void(TObject* Sender, TSkipReason Reason,
                                              const QString& Name, int32_t FileIndex, bool& Retry)>;

class TVCLUnZip : public TObject {
public:
    TVCLUnZip();
    ~TVCLUnZip() override;

    // The archive that ReadZip and UnZip work on; a new name forgets the directory read before.
    const QString& ZipName() const { return fZipName; }
    void SetZipName(const QString& zipName);
    // Reads the archive's directory of entries once. Raises EBadZipFile when the file is no
    // regular file, cannot be opened, or is not a complete ZIP archive.
    void ReadZip();
    // Entries in the directory read by ReadZip.
    int Count() const { return int(fEntries.size()); }

    // True: every entry is extracted; false: only those that FilesList selects.
    bool DoAll = true;
    // The folder that receives the files, created with its parents when missing.
    QString DestDir;
    // False: the folder part of a stored name is ignored. True: its folders are recreated under
    // DestDir (a part that is empty, "." or ".." makes the entry uncreatable).
    bool RecreateDirs = false;
    // True: an entry's Unix read/write/execute bits are applied. An entry without them, or any
    // entry when false, gets the permissions of the file it replaces, or 0644 for a new file.
    bool RetainAttributes = false;
    TUZOverwriteMode OverwriteMode = TUZOverwriteMode::Never;
    // Lines matched against whole stored names, ignoring case; "*" and "?" are wildcards. An
    // exactly matched entry is written under the line's file-name part. Emptied by UnZip.
    TStringList& FilesList() { return fFilesList; }

    TSkippingFileEvent OnSkippingFile;
    // Called between chunks of data and between entries, so that the caller's window keeps
    // handling its messages while an entry is extracted.
    std::function<void()> OnBetweenChunks;

    // Extracts the selected entries of the archive read by ReadZip, in archive order; answers
    // how many were written with a matching CRC-32. A skipped entry or one whose CRC-32 does not
    // match counts nothing and leaves its target unchanged. Raises EBadZipFile without a read
    // directory, EZipDataError / EZipWriteError as their comments say, EZCompressionError for
    // damaged compressed data; the target stays unchanged in every case.
    int UnZip();

    // The size of the chunks in which entry data is read and written.
    static constexpr int64_t ChunkSize = 256 * 1024;

private:
    struct TEntry {
        QString name;
        QString folded; // case-folded name, for matching
        int64_t size = 0;
        time_t mtime = 0;
        bool encrypted = false;
        bool regularFile = true;
        // Read, write and execute bits; -1 when the entry carries no Unix permissions.
        int permissions = -1;
    };
    // One entry to extract and the file name it is written under.
    struct TSelection {
        uint64_t index;
        QString fileName;
    };

    std::vector<TSelection> Selected() const;
    // Answers whether the entry was written.
    bool ExtractEntry(const TSelection& selection);
    bool Skip(TSkipReason reason, const QString& name, uint64_t index);
    void CloseArchive();
    class TBusy;

    QString fZipName;
    TStringList fFilesList;
    struct TArchive;
    std::unique_ptr<TArchive> fArchive;
    std::vector<TEntry> fEntries;
    // Case-folded stored name -> the entries stored under it, in archive order.
    QHash<QString, std::vector<uint64_t>> fIndex;
    std::vector<char> fBuffer;
    bool fBusy = false;
};

// Whether the name matches the pattern as a whole, "*" standing for any run of characters and
// "?" for any one; both are compared as given (fold them first to ignore case).
bool WildcardMatch(const QString& pattern, const QString& name);
