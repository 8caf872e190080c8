/*
 * Builds small Windows programs and libraries, then reads their fixed file version by file name or
 * straight from bytes in memory. In both ways a missing or unreadable version ends as empty text,
 * so the same expectation fits either. The damage tests take one good file, cut it or patch single
 * fields at offsets worked out from its own headers, and expect empty text instead of a wrong
 * version. Files are written to a temporary folder that belongs to the running test.
 */
#include "platform/versioninfo/PeFile.h"
#include "platform/versioninfo/VersInfo.h"

#include "tests/support/PeFixtures.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

// A new reader for each call, so no result can carry over from the file before.
QString VersionOf(const QString& fileName) {
    TdfsVersionInfoResource info;
    info.SetFilename(fileName);
    return info.FileVersion().GetVersionNumberString();
}

QString VersionOfBytes(const QByteArray& bytes) {
    TMemoryByteSource source(bytes);
    const std::optional<TFixedFileInfo> info = ReadFixedFileInfo(source);
    return info ? TVersionNumber(info->fileVersionMS, info->fileVersionLS).GetVersionNumberString()
                : QString();
}

// Little-endian. The cast to uint8_t comes first because char may be signed: 0x90 would otherwise
// widen to 0xFFFFFF90 and spoil the upper bytes. The caller must make sure that four bytes exist
// at the offset.
uint32_t U32(const QByteArray& b, qsizetype at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
// Low byte first, so 0x30B is stored as 0B 03. It overwrites in place, leaving the size and the
// later offsets unchanged.
void Put16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void Put32(QByteArray& b, qsizetype at, uint32_t v) {
    Put16(b, at, uint16_t(v & 0xFFFF));
    Put16(b, at + 2, uint16_t(v >> 16));
}

// GoogleTest builds a new fixture for each test, so each has its own folder, deleted when the
// fixture goes.
class VersionInfo : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(fDir.isValid()); }
    QString Path(const QString& name) const { return fDir.filePath(name); }
    QTemporaryDir fDir;
};

TEST_F(VersionInfo, ReadsTheFileVersionOfDllsAndProgramsOfBothWidths) {
    struct Case {
        PeKind kind;
        PeWidth width;
        const char* fileVersion;
        const char* expected;
    };
    // The last case puts the 16-bit maximum in a high word: 65535.0 is 0xFFFF0000, which would
    // turn negative if it were handled as signed.
    const Case cases[] = {
        {PeKind::Dll, PeWidth::Pe32Plus, "5,0,0,334", "5.0.0.334"},
        {PeKind::Exe, PeWidth::Pe32Plus, "5,0,0,334", "5.0.0.334"},
        {PeKind::Dll, PeWidth::Pe32, "5,0,0,334", "5.0.0.334"},
        {PeKind::Exe, PeWidth::Pe32, "1,2,3,4", "1.2.3.4"},
        {PeKind::Dll, PeWidth::Pe32Plus, "65535,0,65534,1", "65535.0.65534.1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const QString file = BuildVersionedPe(fDir.path(), QStringLiteral("v%1.bin").arg(++n),
                                              c.fileVersion, c.kind, c.width);
        EXPECT_EQ(VersionOf(file), c.expected);
    }
}

TEST_F(VersionInfo, FilesWithoutAVersionGiveTheEmptyText) {
    // The text passes a check of the first two bytes, so the reader has to refuse it by what
    // follows.
    WriteTestFile(Path("readme.txt"), "MZ is how this text starts, but it is no program.\n");
    WriteTestFile(Path("empty.exe"), "");
    const QString files[] = {
        BuildPeWithoutVersion(fDir.path(), "rcdata.dll"),
        BuildPeWithoutVersion(fDir.path(), "rcdata32.dll", PeWidth::Pe32),
        BuildPeWithoutResources(fDir.path(), "plain.dll"),
        QCoreApplication::applicationFilePath(), // an ELF program
        Path("readme.txt"),
        Path("empty.exe"),
        Path("missing.dll"),
        fDir.path(), // a folder
    };
    for (const QString& file : files) {
        EXPECT_EQ(VersionOf(file), "") << file.toStdString();
    }
    // A second file name replaces what the first one gave.
    TdfsVersionInfoResource info;
    // One object is used for both names here, unlike in VersionOf, to show that the old version
    // does not linger.
    info.SetFilename(BuildVersionedPe(fDir.path(), "v.dll", "5,0,0,334"));
    ASSERT_EQ(info.FileVersion().GetVersionNumberString(), "5.0.0.334");
    info.SetFilename(Path("missing.dll"));
    // The name is kept even though no version could be read from it.
    EXPECT_EQ(info.Filename(), Path("missing.dll"));
    EXPECT_EQ(info.FileVersion().GetVersionNumberString(), "");
}

TEST_F(VersionInfo, SpecialFilesAndKernelFilesGiveTheEmptyTextWithoutWaiting) {
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, Path("special.dll"));
        // Made after the special file, so the limit covers the reading alone; it ends with this
        // pass of the loop.
        const TimeLimit limit(std::string("the version of a ") + SpecialFileName(kind));
        EXPECT_EQ(VersionOf(Path("special.dll")), "");
    }
    // Kernel files under /proc look like regular files but report a size of 0 while still giving
    // data, so neither the file type nor the size tells the reader what to expect.
    ASSERT_EQ(::symlink("/proc/self/pagemap", QFile::encodeName(Path("pagemap.dll")).constData()),
              0);
    EXPECT_EQ(VersionOf(Path("pagemap.dll")), "");
}

TEST_F(VersionInfo, TruncatedCopiesNeverReadPastTheirEnd) {
    for (const PeWidth width : {PeWidth::Pe32Plus, PeWidth::Pe32}) {
        const QByteArray whole =
            ReadTestFile(BuildVersionedPe(fDir.path(), "v.dll", "5,0,0,334", PeKind::Dll, width));
        // The bytes are the signature 0xFEEF04BD in little-endian order, which opens the fixed
        // version structure of 13 32-bit fields, 52 bytes in all. The result is the offset just
        // past it.
        const qsizetype fixedInfoEnd = whole.indexOf("\xBD\x04\xEF\xFE") + 52;
        // A failed search gives -1 + 52 = 51, so this also catches a missing signature.
        ASSERT_GT(fixedInfoEnd, 52);
        // Tries each length below the full size, so each field and structure is cut at each of its
        // bytes at least once.
        for (qsizetype length = 0; length < whole.size(); ++length) {
            const QString version = VersionOfBytes(whole.left(length));
            // Cut after the fixed version the reader needs nothing more.
            EXPECT_EQ(version, length < fixedInfoEnd ? "" : "5.0.0.334") << length;
        }
        // A few through the file reader too.
        for (const qsizetype length :
             {qsizetype(0), qsizetype(63), qsizetype(0x100), fixedInfoEnd - 1, fixedInfoEnd}) {
            // 63 is one byte short of the 64-byte DOS header, whose last four bytes say where the
            // PE header starts. The last two lengths stand on either side of the end of the fixed
            // version.
            WriteTestFile(Path("cut.dll"), whole.left(length));
            EXPECT_EQ(VersionOf(Path("cut.dll")), length < fixedInfoEnd ? "" : "5.0.0.334");
        }
    }
}

TEST_F(VersionInfo, DamagedHeadersAndResourcesGiveTheEmptyText) {
    const QByteArray good = ReadTestFile(BuildVersionedPe(fDir.path(), "v.dll", "5,0,0,334"));
    ASSERT_EQ(VersionOfBytes(good), "5.0.0.334");
    // Where the structures stand in this file.
    const qsizetype nt = U32(good, 0x3C);
    // The PE signature takes 4 bytes and the file header 20.
    const qsizetype optional = nt + 24;
    // The section table follows the optional header, whose 16-bit size stands at nt + 20. It has
    // to be read from the file, as it differs between the two widths.
    const qsizetype sections = optional + uint8_t(good[nt + 20]) + (uint8_t(good[nt + 21]) << 8);
    const qsizetype rsrcSection = good.indexOf(".rsrc", sections);
    ASSERT_GT(rsrcSection, 0);
    // A section header holds the file position of its data at offset 20; the virtual size is at 8
    // and the size of the data in the file at 16.
    const qsizetype rsrc = U32(good, rsrcSection + 20); // the root resource directory
    const qsizetype typeEntry = rsrc + 16;              // its one entry, RT_VERSION
    // A directory has a 16-byte header followed by 8-byte entries of an id and an offset. The top
    // bit of the offset marks a subdirectory and is masked off; the rest counts from the root
    // directory.
    const qsizetype names = rsrc + (U32(good, typeEntry + 4) & 0x7FFFFFFF);
    // Three 16-bit words (length, value length, type) precede the key, hence the 6. The key with
    // its end takes 32 bytes, which makes 38, padded to 40, where the fixed part begins.
    const qsizetype info = good.indexOf("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O", rsrc) - 6;
    // Type 16 is RT_VERSION. If the offsets above were wrong, the patches below would hit other
    // bytes and prove nothing.
    ASSERT_EQ(U32(good, typeEntry), 16u);

    struct Damage {
        const char* what;
        std::function<void(QByteArray&)> apply;
    };
    // The offsets 108 and 112 belong to the 64-bit optional header: the directory count, then the
    // directories of 8 bytes each. Resources have index 2, hence 112 + 16, and a count of 2 leaves
    // them out. An offset of 0x80000000 names the root as a subdirectory, which makes a loop that
    // the reader must not follow for ever.
    const Damage damages[] = {
        {"no MZ", [](QByteArray& b) { b[1] = 'X'; }},
        {"PE header beyond the file", [](QByteArray& b) { Put32(b, 0x3C, 0xFFFFFFF0); }},
        {"no PE signature", [&](QByteArray& b) { b[nt + 1] = 'X'; }},
        {"unknown optional header", [&](QByteArray& b) { Put16(b, optional, 0x30B); }},
        {"optional header too short", [&](QByteArray& b) { Put16(b, nt + 20, 0x40); }},
        {"optional header beyond the file", [&](QByteArray& b) { Put16(b, nt + 20, 0xFFFF); }},
        {"no data directories", [&](QByteArray& b) { Put32(b, optional + 108, 2); }},
        {"too many sections", [&](QByteArray& b) { Put16(b, nt + 6, 0xFFFF); }},
        {"no sections", [&](QByteArray& b) { Put16(b, nt + 6, 0); }},
        {"section data beyond the file",
         [&](QByteArray& b) { Put32(b, rsrcSection + 20, 0xFFFFFF00); }},
        {"section data too short", [&](QByteArray& b) { Put32(b, rsrcSection + 16, 0x10); }},
        {"section virtual size too short", [&](QByteArray& b) { Put32(b, rsrcSection + 8, 0x20); }},
        {"resource directory outside every section",
         [&](QByteArray& b) { Put32(b, optional + 112 + 16, 0x7FFFFFF0); }},
        {"directory entry counts beyond the section",
         [&](QByteArray& b) { Put32(b, rsrc + 12, 0xFFFFFFFF); }},
        {"type entry points back at the root",
         [&](QByteArray& b) { Put32(b, typeEntry + 4, 0x80000000); }},
        {"name entry points back at its own directory",
         [&](QByteArray& b) { Put32(b, names + 16 + 4, 0x80000000u | uint32_t(names - rsrc)); }},
        {"type entry is named", [&](QByteArray& b) { Put32(b, typeEntry, 0x80000000u | 16u); }},
        {"name directory is empty", [&](QByteArray& b) { Put32(b, names + 12, 0); }},
        {"version data beyond every section",
         [&](QByteArray& b) {
             // Goes down one more level: the first entry of the name directory leads to the
             // language directory.
             const qsizetype lang = rsrc + (U32(b, names + 16 + 4) & 0x7FFFFFFF);
             // The language entry has no top bit, so it leads to a data entry, which holds the
             // address of the version data and then its size.
             const qsizetype data = rsrc + U32(b, lang + 16 + 4);
             Put32(b, data, 0xFFFFFFF0);
         }},
        {"version data too short",
         [&](QByteArray& b) {
             const qsizetype lang = rsrc + (U32(b, names + 16 + 4) & 0x7FFFFFFF);
             const qsizetype data = rsrc + U32(b, lang + 16 + 4);
             // The version needs 40 + 52 = 92 bytes, so 91 is the largest size that is still too
             // short.
             Put32(b, data + 4, 91);
         }},
        {"wrong key", [&](QByteArray& b) { b[info + 6] = 'W'; }},
        {"no fixed part", [&](QByteArray& b) { Put16(b, info + 2, 0); }},
        {"structure shorter than its fixed part", [&](QByteArray& b) { Put16(b, info, 60); }},
        {"wrong signature", [&](QByteArray& b) { b[info + 40] = 0; }},
    };
    for (const Damage& damage : damages) {
        // The copy shares its bytes with the good file until the first write detaches it, so one
        // damage does not carry over into the next.
        QByteArray bytes = good;
        damage.apply(bytes);
        EXPECT_EQ(VersionOfBytes(bytes), "") << damage.what;
        WriteTestFile(Path("damaged.dll"), bytes);
        EXPECT_EQ(VersionOf(Path("damaged.dll")), "") << damage.what;
    }
}

// Counts what the reader asks for.
class CountingSource : public TMemoryByteSource {
public:
    using TMemoryByteSource::TMemoryByteSource;
    // Adds the bytes asked for before the read is tried, so failed and repeated reads count in
    // full.
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override {
        fBytesRead += count;
        return TMemoryByteSource::ReadAt(offset, buffer, count);
    }
    uint64_t fBytesRead = 0;
};

TEST_F(VersionInfo, ReadsOnlyTheHeadersAndTheVersionOfALargeFile) {
    QByteArray big = ReadTestFile(BuildVersionedPe(fDir.path(), "v.dll", "5,0,0,334"));
    // No header mentions these 16 MiB; a reader that loaded the whole file or searched through it
    // would go far over the limit below.
    big.append(QByteArray(16 * 1024 * 1024, 'x')); // an overlay after the sections
    CountingSource source(big);
    const std::optional<TFixedFileInfo> info = ReadFixedFileInfo(source);
    ASSERT_TRUE(info.has_value());
    // Major 5 in the high word and minor 0 in the low word: 5 << 16 is 0x50000.
    EXPECT_EQ(info->fileVersionMS, 0x50000u);
    EXPECT_EQ(info->fileVersionLS, 334u);
    EXPECT_LT(source.fBytesRead, 2048u);
}

} // namespace
