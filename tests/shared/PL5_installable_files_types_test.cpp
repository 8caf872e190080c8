/*
 * Checks how files are typed by extension, how their size and byte sum are measured, and which
 * names count as plain file names. Every file that is measured stands in a temporary folder of the
 * test's own, which goes with its contents when the test ends. Expected sums are worked out by
 * hand or added up while the bytes are written, so the code under test is never compared with
 * itself. Sparse files reach sizes past 2 GiB, while a socket, a pipe, a device and a kernel file
 * stand for paths that are not ordinary files.
 */
#include "shared/PL5_installable_files_types.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A file of `size` bytes, all holes but the bytes written at the given offsets.
void WriteSparse(const QString& path, int64_t size,
                 const std::vector<std::pair<int64_t, char>>& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size is set before any byte is written, so the gaps read as zeros and add nothing to a
    // sum.
    ASSERT_TRUE(file.resize(size));
    for (const auto& [offset, value] : bytes) {
        ASSERT_TRUE(file.seek(offset));
        ASSERT_EQ(file.write(&value, 1), 1);
    }
}

// Type 16 is the answer for whatever is not in the list: an empty text, a missing dot, a part of
// an extension or one with a dot too many.
TEST(FileTypes, ExtensionsGiveTheirTypeInAnyLetterCase) {
    const std::pair<const char*, int> cases[] = {
        {".exe", 0},  {".EXE", 0},   {".Exe", 0},  {".dll", 1},   {".bpl", 2},
        {".ini", 8},  {".els", 14},  {".RES", 15}, {"", 16},      {"exe", 16},
        {".jpg", 16}, {".html", 16}, {".ex", 16},  {".exe.", 16},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(FileTypeIndex(QString::fromLatin1(extension)), type) << extension;
    // An extension's position in the list is its type number, so reordering the list changes the
    // types and breaks this loop.
    for (size_t type = 0; type < InstallableExtensions.size(); ++type)
        EXPECT_EQ(FileTypeIndex(InstallableExtensions[type].toString().toUpper()), int(type));
}

// A type may be in neither set, as .zip, .pdf and .res are, but no case here is in both.
TEST(FileTypes, SetsHoldTheirTypesAndTypeSixteenIsInNone) {
    struct Case {
        const char* extension;
        bool program;
        bool other;
    };
    const Case cases[] = {
        {".exe", true, false},  {".dll", true, false},  {".bpl", true, false},
        {".dat", false, true},  {".zip", false, false}, {".hlp", false, true},
        {".cnt", false, true},  {".pdf", false, false}, {".ini", false, true},
        {".txt", false, true},  {".stp", false, true},  {".tag", false, true},
        {".rtf", false, true},  {".chm", false, true},  {".els", false, true},
        {".res", false, false}, {".jpg", false, false},
    };
    for (const Case& c : cases) {
        const int type = FileTypeIndex(QString::fromLatin1(c.extension));
        EXPECT_EQ(ProgramTypes.Contains(type), c.program) << c.extension;
        EXPECT_EQ(OtherFolderTypes.Contains(type), c.other) << c.extension;
    }
    // Bit 16 and beyond of a wider mask must never be consulted.
    EXPECT_FALSE((TFileTypeSet{0xFFFF}.Contains(16)));
    // A negative type has to be refused before it is used as a bit position, since shifting by it
    // is undefined.
    EXPECT_FALSE((TFileTypeSet{0xFFFF}.Contains(-1)));
}

TEST(FileMeasures, SizeAndSumOfSmallFilesFoldersAndMissingPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteTestFile(dir.filePath("empty"), {});
    WriteTestFile(dir.filePath("abc"), "abc");
    WriteTestFile(dir.filePath("ff"), QByteArray(1000, char(0xFF)));
    // Bytes from 0x80 up show whether the sum treats them as unsigned: these give 511, where
    // signed ones would give -128 - 127 - 2 = -257.
    WriteTestFile(dir.filePath("high"), QByteArray("\x80\x81\xFE", 3));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    struct Case {
        const char* name;
        int64_t size;
        int64_t sum;
    };
    const Case cases[] = {
        {"missing", 0, 0}, {"folder", 0, 0},     {"empty", 0, 0},
        {"abc", 3, 294},   {"ff", 1000, 255000}, {"high", 3, 128 + 129 + 254},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        EXPECT_EQ(FileSizeOf(path), c.size) << c.name;
        EXPECT_EQ(FileByteSum(path), c.sum) << c.name;
    }
    // An empty path counts as a missing file: both measures answer 0 and raise nothing.
    EXPECT_EQ(FileSizeOf(QString()), 0);
    EXPECT_EQ(FileByteSum(QString()), 0);
}

// Writes `size` random bytes and answers their sum.
int64_t WriteRandomFile(const QString& path, qsizetype size, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    int64_t sum = 0;
    for (char& b : bytes) {
        b = char(random());
        // Without the cast a byte of 0xFF would add -1 instead of 255 wherever char is signed.
        sum += uint8_t(b);
    }
    WriteTestFile(path, bytes);
    return sum;
}

TEST(FileMeasures, SumOfAFileLongerThanTheBufferCountsEveryChunkAndTheTail) {
    QTemporaryDir dir;
    // This makes 3145805 bytes: three whole mebibytes and a tail of 77 that a loop over full
    // chunks alone would miss.
    const qsizetype size = 3 * (1 << 20) + 77;
    const int64_t expected = WriteRandomFile(dir.filePath("big"), size, 7);
    EXPECT_EQ(FileByteSum(dir.filePath("big")), expected);
    EXPECT_EQ(FileSizeOf(dir.filePath("big")), size);
}

TEST(FileMeasures, ALargeFileSummedInTwoHalvesCountsEveryByteOnce) {
    // Large enough to be summed by two cores; the odd size puts the tail beyond any buffer.
    QTemporaryDir dir;
    const int64_t expected = WriteRandomFile(dir.filePath("large"), 17 * (1 << 20) + 4099, 11);
    EXPECT_EQ(FileByteSum(dir.filePath("large")), expected);
}

TEST(FileMeasures, FilesBeyondTwoGibibytesAreMeasuredWhole) {
    QTemporaryDir dir;
    const QString fiveGiB = dir.filePath("five");
    WriteSparse(fiveGiB, 5368709120LL, {});
    // Cut to 32 bits, this size would read as 1 GiB, because 5 GiB is 4 GiB + 1 GiB.
    EXPECT_EQ(FileSizeOf(fiveGiB), 5368709120LL);

    // Bytes past 2^31 still count: the sum is carried in 64 bits.
    const int64_t size = (int64_t{1} << 31) + 8;
    const QString big = dir.filePath("big");
    // The last two bytes lie at offsets 2^31 + 5 and 2^31 + 7, the very end of the file. A sum
    // that stopped at 2^31 would give 97 instead of 606.
    WriteSparse(big, size, {{0, 'a'}, {size - 3, char(0xFF)}, {size - 1, char(0xFE)}});
    EXPECT_EQ(FileByteSum(big), 97 + 255 + 254);
}

TEST(FileMeasures, AFileThatCannotBeOpenedRaisesTheOpenError) {
    // A socket has a directory entry but cannot be opened as a file, even by root.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("socket"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte from the initialised address still ends the path.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    try {
        FileByteSum(QFile::decodeName(path));
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& error) {
        // ENXIO is what Linux reports for opening a socket's path; the message must carry the
        // system's text for it as well as the path.
        EXPECT_TRUE(error.Message().contains(SysErrorMessage(ENXIO))) << error.what();
        EXPECT_TRUE(error.Message().contains(QFile::decodeName(path))) << error.what();
    }
    ::close(fd);
}

TEST(FileMeasures, ANamedPipeOrADeviceRaisesTheOpenErrorInsteadOfBlocking) {
    // Opening a pipe for reading would wait for a writer that never comes.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The two fail in different ways if opened: the pipe blocks at once, while /dev/zero opens but
    // never reaches an end.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        try {
            FileByteSum(path);
            ADD_FAILURE() << "no exception for " << path.toStdString();
        } catch (const EFOpenError& error) {
            EXPECT_TRUE(error.Message().contains(path)) << error.what();
        }
    }
}

TEST(FileNames, OnlyAPlainNameIsAFileName) {
    // Dots are refused only when they are the whole name, "." or "..", so "..x" and "x.." pass.
    for (const char* name : {"readme.txt", "Alpha.exe", "..x", "x..", ".hidden", "a b"})
        EXPECT_TRUE(IsPlainFileName(QString::fromLatin1(name))) << name;
    // Backslashes, colons and wildcards are refused too, although Linux itself allows them in a
    // name.
    for (const char* name : {"", ".", "..", "/", "a/b", "../etc/passwd", "/etc/passwd", "dir/",
                             "a\\b", "..\\x", "\\", "C:x", "x:", "*", "?", "a?c.txt", "*.dll"})
        EXPECT_FALSE(IsPlainFileName(QString::fromLatin1(name))) << name;
    // The zero character is joined in separately because fromLatin1 would stop reading a C string
    // there. As a C path, this name would be cut to "a".
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(FileMeasures, AKernelFileIsSummedNoFurtherThanTheSizeItReports) {
    // The page map reports size 0 and would yield 256 GiB.
    QTemporaryDir dir;
    const QString link = dir.filePath("pagemap.dll");
    ASSERT_EQ(::symlink("/proc/self/pagemap", QFile::encodeName(link).constData()), 0);
    const TimeLimit limit("the byte sum of a kernel file");
    // The answer is 0 because the reported size bounds the reading, not because the file has no
    // bytes to give.
    EXPECT_EQ(FileByteSum(link), 0);
}

} // namespace
