#pragma once
// The suite's installable file types (by extension), and the size and byte sum of a file on disk.

#include "platform/rtl/Classes.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// Indexed by file type; type 16 stands for every other extension, the empty one included.
inline constexpr std::array<QStringView, 16> InstallableExtensions = {
    u".exe", u".dll", u".bpl", u".dat", u".zip", u".hlp", u".cnt", u".pdf",
    u".ini", u".txt", u".stp", u".tag", u".rtf", u".chm", u".els", u".res",
};

inline constexpr int OtherFileType = 16;

// A set of the file types 0 to 15, bit n standing for type n.
struct TFileTypeSet {
    uint16_t mask;

    constexpr bool Contains(int fileType) const {
        return fileType >= 0 && fileType <= 15 && ((mask >> fileType) & 1) != 0;
    }
};

// Program files: their installed version is read.
inline constexpr TFileTypeSet ProgramTypes{0x0007};
// Files installed into the user's "other" folder; all others go into the program folder.
inline constexpr TFileTypeSet OtherFolderTypes{0x7F68};

// The type of an extension as ExtractFileExt gives it (".EXE" is type 0); 16 when unknown.
int FileTypeIndex(const QString& extension);

// Whether a name from outside (the versions page) is a plain file name: not empty, not "." or
// "..", and holding none of "/", "\\", ":", "*", "?" and the character 0. Only such a name is
// ever looked up, fetched or written on disk.
bool IsPlainFileName(const QString& name);

// The size from the file's directory entry; 0 for a missing path or a folder.
int64_t FileSizeOf(const QString& path);

// The unsigned sum of all the file's bytes; 0 for a missing path or a folder.
// Raises EFOpenError when the file exists but cannot be opened for reading.
int64_t FileByteSum(const QString& path);

// A 64-bit number carried as the object of a string-list entry.
class TInt64Holder : public TObject {
public:
    explicit TInt64Holder(int64_t value) : data(value) {}

    int64_t data;
};
