/*
 * Builds small archives, damages or patches some of them byte by byte, extracts them into a
 * temporary folder and checks what ends up there. Most tests go through one shared fixture, which
 * sets the reader's options, runs the extraction and records every skip the reader reports. A
 * check usually combines the returned count, the folder's listing, the recorded skips and the
 * exception type. Reader options, handlers and recorded skips carry over from one extraction to
 * the next within a test, so the order of steps matters.
 */
#include "platform/zip/VCLUnZip.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One call of the skip handler. The memberwise comparison lets a test compare the whole list of
// skips at once, so an extra or repeated report fails as well.
struct TSkip {
    TSkipReason reason;
    QString name;
    bool operator==(const TSkip&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print a readable value when a
// comparison fails.
void PrintTo(const TSkip& skip, std::ostream* out) {
    *out << "{" << int(skip.reason) << ", " << skip.name.toStdString() << "}";
}

// The size is also the seed, so the same size gives the same bytes on every run. Random bytes
// hardly compress, which keeps a deflated member about as large as its data.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Uses lstat, so a symbolic link is reported as itself and not as its target. The result includes
// the file type bits, so callers mask it with 07777 or test it with S_ISREG. A missing file gives
// -1, which masks to 07777 and equals no mode expected here.
int ModeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode) : -1;
}

class ZipReader : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(fDir.isValid());
        // The folder is named here but not created, so a test starts without a destination unless
        // it puts a file there first.
        fDest = fDir.filePath(QStringLiteral("dest"));
        // Asking for a retry each time makes the exact comparisons of fSkips stricter: a reader
        // that honoured the request would report the same entry more than once.
        fReader.OnSkippingFile = [this](TObject*, TSkipReason reason, const QString& name, int32_t,
                                        bool& retry) {
            fSkips.push_back({reason, name});
            retry = true; // asked for, and still never done
        };
    }

    QString Path(const QString& name) const { return fDir.filePath(name); }
    QString Dest(const QString& name) const { return fDest + u'/' + name; }

    // Reads the archive and extracts what the lines select into the destination folder.
    int Extract(const QString& archive, const QStringList& lines,
                TUZOverwriteMode mode = TUZOverwriteMode::Always) {
        // The archive is read before any line is added, so an exception from ReadZip leaves no
        // selection behind for the next call.
        fReader.SetZipName(archive);
        fReader.ReadZip();
        fReader.DoAll = false;
        fReader.DestDir = fDest;
        // Set on every call, so a test that wants another value has to call UnZip itself.
        fReader.RetainAttributes = true;
        fReader.OverwriteMode = mode;
        for (const QString& line : lines)
            fReader.FilesList().Add(line);
        return fReader.UnZip();
    }

    // The destination folder's entries, hidden ones (temporary files) included.
    QStringList DestEntries() const {
        // Lists the top level only, sorted by name. A destination that does not exist gives an
        // empty list.
        return QDir(fDest).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir fDir;
    QString fDest;
    TVCLUnZip fReader;
    std::vector<TSkip> fSkips;
};

const QByteArray ReadmeText = "read me\n";
const QByteArray NotesText = "notes under a folder\n";

QList<TZipMember> FolderMembers() {
    return {{QStringLiteral("readme.txt"), ReadmeText},
            {QStringLiteral("Sub/notes.txt"), NotesText},
            {QStringLiteral("sub/other.dat"), "other"}};
}

TEST_F(ZipReader, SelectsWholeStoredNamesIgnoringCaseAndWritesFlat) {
    struct Case {
        QStringList lines;
        std::map<QString, QByteArray> written; // what the destination holds afterwards
    };
    const Case cases[] = {
        {{"readme.txt"}, {{"readme.txt", ReadmeText}}},
        // An exact match is written under the asked-for name: the next check finds it there.
        {{"README.TXT"}, {{"README.TXT", ReadmeText}}},
        // A bare name does not select an entry stored under a folder.
        {{"notes.txt"}, {}},
        {{"SUB/NOTES.TXT"}, {{"NOTES.TXT", NotesText}}},
        // Wildcards cross folders; the entries keep their own names.
        {{"*.txt"}, {{"readme.txt", ReadmeText}, {"notes.txt", NotesText}}},
        {{"s?b/*"}, {{"notes.txt", NotesText}, {"other.dat", "other"}}},
        {{"readme.txt", "*.TXT"}, {{"readme.txt", ReadmeText}, {"notes.txt", NotesText}}},
        {{"missing.txt"}, {}},
    };
    // The same table runs against default, stored (-0) and Zip64 (-fz) archives, as selection must
    // not depend on how the entries are stored.
    for (const QStringList& options : {QStringList{}, QStringList{"-0"}, QStringList{"-fz"}}) {
        const QString archive = BuildZip(Path("folders.zip"), FolderMembers(), options);
        for (const Case& c : cases) {
            SCOPED_TRACE(
                (options.join(u' ') + QStringLiteral(" | ") + c.lines.join(u',')).toStdString());
            // Files left from the previous case would otherwise show up in the listing below.
            QDir(fDest).removeRecursively();
            // The count is of entries, not of matching lines: readme.txt matches both lines of the
            // readme.txt, *.TXT case, and the result is still 2.
            EXPECT_EQ(Extract(archive, c.lines), int(c.written.size()));
            // UnZip empties the selection. Extract relies on this, since it adds lines without
            // clearing the list first.
            EXPECT_EQ(fReader.FilesList().Count(), 0);
            std::map<QString, QByteArray> found;
            for (const QString& name : DestEntries())
                found[name] = ReadTestFile(Dest(name));
            EXPECT_EQ(found, c.written);
            // The skips are not cleared between cases, so this also shows that a line matching
            // nothing, such as missing.txt, is not reported as a skip.
            EXPECT_TRUE(fSkips.empty());
        }
    }
}

TEST_F(ZipReader, DoAllWritesEveryEntryAndNothingLeavesTheDestination) {
    // The placeholder names are as long as the names that replace them, 8 and 13 characters, so
    // the offsets and name lengths in the archive stay valid. The replacement changes every
    // occurrence, in the local header as well as in the central directory.
    QByteArray bytes = ReadTestFile(
        BuildZip(Path("escape.zip"), {{"AA/x.txt", "escaped?"}, {"AAAAAAA/y.txt", "y"}}));
    // Names that climb out of the destination, as a hostile archive would store them.
    bytes.replace("AAAAAAA/y.txt", "/tmp/../y.txt");
    bytes.replace("AA/x.txt", "../x.txt");
    WriteTestFile(Path("escape.zip"), bytes);
    fReader.SetZipName(Path("escape.zip"));
    fReader.ReadZip();
    // DoAll is left alone here, so the expected 2 depends on its default selecting every entry.
    fReader.DestDir = fDest;
    ASSERT_EQ(fReader.Count(), 2);
    EXPECT_EQ(fReader.UnZip(), 2);
    // Without recreated folders just the last part of each name is used, which brings both entries
    // into the destination.
    EXPECT_EQ(DestEntries(), QStringList({"x.txt", "y.txt"}));
    EXPECT_EQ(ReadTestFile(Dest("x.txt")), "escaped?");
    EXPECT_FALSE(QFile::exists(Path("x.txt")));

    // Recreated folders stay inside the destination too.
    QDir(fDest).removeRecursively();
    // Now the stored folders count, and both names lead outside. Each is skipped and reported
    // under its stored name, not under a destination path.
    fReader.RecreateDirs = true;
    EXPECT_EQ(fReader.UnZip(), 0);
    EXPECT_EQ(fSkips,
              std::vector<TSkip>({{srCreateError, "../x.txt"}, {srCreateError, "/tmp/../y.txt"}}));
    fReader.SetZipName(BuildZip(Path("folders.zip"), FolderMembers()));
    fReader.ReadZip();
    EXPECT_EQ(fReader.UnZip(), 3);
    EXPECT_EQ(ReadTestFile(Dest("Sub/notes.txt")), NotesText);
    EXPECT_EQ(ReadTestFile(Dest("sub/other.dat")), "other");
}

TEST_F(ZipReader, AppliesPermissionBitsAndTheStoredDate) {
    const QString archive = BuildZip(Path("modes.zip"), {{"tool.sh", "#!/bin/sh\n", {}, 04755},
                                                         {"private.txt", "p", {}, 0600},
                                                         {"plain.txt", "x", {}, 0644}});
    // This file exists with mode 0640 before anything is extracted. The first extraction does not
    // select it, so it is still there to be replaced in the second half.
    WriteTestFile(Dest("plain.txt"), "old");
    ::chmod(QFile::encodeName(Dest("plain.txt")).constData(), 0640);
    ASSERT_EQ(Extract(archive, {"tool.sh", "private.txt"}), 2);
    // The mask keeps the set-user-id bit, so a stored 04755 that came through whole would show
    // here as 04755.
    EXPECT_EQ(ModeOf(Dest("tool.sh")) & 07777, 0755) << "set-user-id is never applied";
    EXPECT_EQ(ModeOf(Dest("private.txt")) & 07777, 0600);
    const QDateTime stored = QFileInfo(Dest("tool.sh")).lastModified();
    EXPECT_LE(qAbs(stored.secsTo(QDateTime::currentDateTime())), 120);
    // Stored times have no milliseconds, whereas a file that kept its time of writing would nearly
    // always show some.
    EXPECT_EQ(stored.time().msec(), 0) << "the stored date, not the time of writing";

    // Without the entry's bits: the replaced file's, or 0644 for a new one.
    fReader.RetainAttributes = false;
    ::unlink(QFile::encodeName(Dest("tool.sh")).constData());
    // The line is added directly because Extract would turn RetainAttributes back on. The archive,
    // destination and overwrite mode are still those of the call above.
    fReader.FilesList().Add("*");
    ASSERT_EQ(fReader.UnZip(), 3);
    // The archive says 0644 for this entry, so 0640 can only come from the file that was replaced.
    EXPECT_EQ(ModeOf(Dest("plain.txt")) & 07777, 0640);
    EXPECT_EQ(ModeOf(Dest("tool.sh")) & 07777, 0644);
    EXPECT_EQ(ReadTestFile(Dest("plain.txt")), "x");
}

TEST_F(ZipReader, OverwriteModesAndLinksAtTheTarget) {
    const QString archive = BuildZip(Path("a.zip"), {{"a.ini", "new ini"}, {"b.dll", "new dll"}});
    WriteTestFile(Dest("a.ini"), "old ini");
    EXPECT_EQ(Extract(archive, {"a.ini"}, TUZOverwriteMode::Never), 0);
    EXPECT_EQ(ReadTestFile(Dest("a.ini")), "old ini");
    EXPECT_EQ(fSkips, std::vector<TSkip>({{srNoOverwrite, Dest("a.ini")}}));
    EXPECT_EQ(Extract(archive, {"b.dll"}, TUZOverwriteMode::Never), 1) << "a new file is written";
    EXPECT_EQ(Extract(archive, {"a.ini"}, TUZOverwriteMode::Always), 1);
    EXPECT_EQ(ReadTestFile(Dest("a.ini")), "new ini");

    // A link at the target is replaced, never written through.
    WriteTestFile(Path("outside.dll"), "outside");
    ::unlink(QFile::encodeName(Dest("b.dll")).constData());
    // The link sits in the destination and points at outside.dll, so writing through it would
    // change a file outside the folder.
    ASSERT_TRUE(QFile::link(Path("outside.dll"), Dest("b.dll")));
    EXPECT_EQ(Extract(archive, {"b.dll"}), 1);
    // ModeOf does not follow links, so a link still in place would fail here.
    EXPECT_TRUE(S_ISREG(ModeOf(Dest("b.dll"))));
    EXPECT_EQ(ReadTestFile(Dest("b.dll")), "new dll");
    EXPECT_EQ(ReadTestFile(Path("outside.dll")), "outside");
    // Still just the skip from the first extraction: replacing the link reported nothing.
    EXPECT_EQ(fSkips.size(), 1u);

    // A target that appears while its entry is written is still not overwritten.
    ::unlink(QFile::encodeName(Dest("a.ini")).constData());
    int calls = 0;
    // The file is absent when the extraction starts and appears midway, so a check made only at
    // the start would miss it. The existing file has to be noticed again when the finished one is
    // put in place.
    fReader.OnBetweenChunks = [&] {
        if (++calls == 2) // the first is before the entry, the second before its data
            WriteTestFile(Dest("a.ini"), "appeared");
    };
    EXPECT_EQ(Extract(archive, {"a.ini"}, TUZOverwriteMode::Never), 0);
    EXPECT_EQ(ReadTestFile(Dest("a.ini")), "appeared");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(fSkips.back(), (TSkip{srNoOverwrite, Dest("a.ini")}));
    EXPECT_EQ(DestEntries(), QStringList({"a.ini", "b.dll"}));
}

TEST_F(ZipReader, SkipsWhatItCannotOrMayNotCreate) {
    // The reader is given no password, so this entry can be selected but not decrypted.
    BuildZip(Path("secret.zip"), {{"secret.txt", "s"}}, {"-P", "password"});
    BuildZip(Path("link.zip"),
             {{"target.txt", "t"}, {"link.txt", "target.txt", TZipMember::Symlink}}, {"-y"});
    BuildZip(Path("folder.zip"), {{"sub", {}, TZipMember::Folder}});
    QByteArray dots = ReadTestFile(BuildZip(Path("dots.zip"), {{"sub/zz", "z"}}));
    // The new name has the same length, which keeps the archive's structure valid while the last
    // part becomes the parent folder.
    dots.replace("sub/zz", "sub/..");
    WriteTestFile(Path("dots.zip"), dots);
    BuildZip(Path("plain.zip"), {{"x.txt", "x"}});
    WriteTestFile(Dest("x.txt/inside.txt"), "a folder where the file should go");

    struct Case {
        const char* archive;
        const char* line;
        // Two forms of name are expected: entries refused for their name or kind report the stored
        // name, with sub/ shortened to sub, and the others report the full destination path.
        TSkip skip;
    };
    const Case cases[] = {
        {"secret.zip", "secret.txt", {srBadPassword, Dest("secret.txt")}},
        {"link.zip", "link.txt", {srCreateError, Dest("link.txt")}},
        {"folder.zip", "sub/", {srCreateError, "sub"}},
        {"dots.zip", "sub/..", {srCreateError, "sub/.."}},
        {"plain.zip", "x.txt", {srCreateError, Dest("x.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        fSkips.clear();
        // The folder x.txt made above is already there, so the listing is compared with its
        // earlier state and not with an empty one.
        const QStringList before = DestEntries();
        EXPECT_EQ(Extract(Path(c.archive), {c.line}), 0);
        EXPECT_EQ(fSkips, std::vector<TSkip>({c.skip}));
        EXPECT_EQ(DestEntries(), before);
    }

    // A destination that cannot be made.
    fSkips.clear();
    WriteTestFile(Path("file"), "in the way");
    // The parent of this path is a regular file, so no folder can be made below it. Dest follows
    // fDest, so the expected name moves along.
    fDest = Path("file/dest");
    EXPECT_EQ(Extract(Path("plain.zip"), {"x.txt"}), 0);
    EXPECT_EQ(fSkips, std::vector<TSkip>({{srCreateError, Dest("x.txt")}}));
}

TEST_F(ZipReader, DamagedArchivesLeaveTheInstalledFileAsItWas) {
    // The random half keeps the compressed data long, and the run of z gives the decompressor
    // something to expand. Together they make 1,228,800 bytes.
    const QByteArray payload = RandomBytes(600 * 1024) + QByteArray(600 * 1024, 'z');
    const QByteArray stored = ReadTestFile(BuildZip(Path("s.zip"), {{"app.dll", payload}}, {"-0"}));
    const QByteArray deflated = ReadTestFile(BuildZip(Path("d.zip"), {{"app.dll", payload}}));

    QByteArray flipped = stored;
    // One bit changes in the stored data and every size stays right, so the checksum is what gives
    // it away.
    flipped[MemberDataOffset(stored, "app.dll") + 1000] ^= 0x01;
    QByteArray badBlock = deflated;
    // Deflate reads the lowest bits first: in 0xFF, bit 0 marks the last block and bits 1 and 2
    // give type 3, which is reserved.
    badBlock[MemberDataOffset(deflated, "app.dll")] = char(0xFF); // reserved block type
    QByteArray endsEarly = deflated;
    // States 1,228,900 bytes where the data yields 1,228,800. The next archive states 1,228,700,
    // so the data runs past its stated end.
    SetStatedSize(endsEarly, "app.dll", uint32_t(payload.size() + 100));
    QByteArray tooLong = deflated;
    SetStatedSize(tooLong, "app.dll", uint32_t(payload.size() - 100));

    // NotWritten returns 0 without throwing, Compression throws a type outside EVCLZipException,
    // Family throws EZipDataError, and Unreadable fails as early as ReadZip. An archive cut in
    // half belongs to the last kind because the central directory sits at its end.
    enum Outcome { NotWritten, Compression, Family, Unreadable };
    struct Case {
        const char* what;
        QByteArray bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"flipped byte in a stored member", flipped, NotWritten},
        {"invalid deflate block", badBlock, Compression},
        {"data that ends early", endsEarly, Family},
        {"more data than stated", tooLong, Family},
        {"archive cut short", deflated.left(deflated.size() / 2), Unreadable},
        {"HTML page", "<html><body>404 Not Found</body></html>", Unreadable},
        {"empty file", "", Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fSkips.clear();
        WriteTestFile(Dest("app.dll"), "installed");
        WriteTestFile(Path("damaged.zip"), c.bytes);
        switch (c.outcome) {
        case NotWritten:
            EXPECT_EQ(Extract(Path("damaged.zip"), {"app.dll"}), 0);
            break;
        case Compression:
            // The order of the handlers is part of the test: if EZCompressionError came to derive
            // from EVCLZipException, the first handler would catch it and fail the test.
            try {
                Extract(Path("damaged.zip"), {"app.dll"});
                ADD_FAILURE() << "no error";
            } catch (const EVCLZipException&) {
                ADD_FAILURE() << "must stay outside the reader's family";
            } catch (const EZCompressionError&) {
            }
            break;
        case Family:
            EXPECT_THROW(Extract(Path("damaged.zip"), {"app.dll"}), EZipDataError);
            break;
        case Unreadable:
            fReader.SetZipName(Path("damaged.zip"));
            EXPECT_THROW(fReader.ReadZip(), EBadZipFile);
            // After a failed read, UnZip must throw too and not work from the entries of an
            // archive read earlier.
            EXPECT_THROW(fReader.UnZip(), EBadZipFile);
            break;
        }
        // Damage is not reported through the skip handler in any case, not even when UnZip simply
        // returns 0.
        EXPECT_TRUE(fSkips.empty());
        EXPECT_EQ(ReadTestFile(Dest("app.dll")), "installed");
        EXPECT_EQ(DestEntries(), QStringList({"app.dll"})) << "no temporary file stays";
        // The selection is emptied even when the extraction throws, so a failed call leaves no
        // lines for the next one.
        EXPECT_EQ(fReader.FilesList().Count(), 0);
    }
    fReader.SetZipName(fDir.path());
    EXPECT_THROW(fReader.ReadZip(), EBadZipFile) << "a folder";
    fReader.SetZipName(Path("missing.zip"));
    EXPECT_THROW(fReader.ReadZip(), EBadZipFile);
}

TEST_F(ZipReader, LetsTheCallerRunBetweenChunksButNotReenter) {
    const QString archive =
        BuildZip(Path("big.zip"), {{"big.dat", RandomBytes(4 * TVCLUnZip::ChunkSize)}}, {"-0"});
    int calls = 0;
    bool refused = false;
    fReader.OnBetweenChunks = [&] {
        ++calls;
        // The exception is caught inside the callback, so the refused call does not end the
        // extraction that is under way.
        try {
            fReader.ReadZip();
        } catch (const EVCLZipException&) {
            refused = true;
        }
    };
    EXPECT_EQ(Extract(archive, {"big.dat"}), 1);
    // A lower bound, because the callback also runs at moments other than between two of the four
    // chunks, such as before the entry.
    EXPECT_GE(calls, 4);
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadTestFile(Dest("big.dat")).size(), 4 * TVCLUnZip::ChunkSize);
}

TEST_F(ZipReader, FullDiskLeavesTheInstalledFileAsItWas) {
    // A megabyte of random bytes stays about that large when deflated and cannot fit into the 256k
    // mounted below.
    const QString archive = BuildZip(Path("big.zip"), {{"app.dll", RandomBytes(1024 * 1024)}});
    const SmallFileSystem small(fDest, "256k");
    if (!small.Mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    WriteTestFile(Dest("app.dll"), "installed");
    EXPECT_THROW(Extract(archive, {"app.dll"}), EZipWriteError);
    EXPECT_EQ(ReadTestFile(Dest("app.dll")), "installed");
    EXPECT_EQ(DestEntries(), QStringList({"app.dll"}));
}

TEST_F(ZipReader, AKilledExtractionLeavesTheInstalledFileAsItWas) {
    // Forked, so that the child works in this test's folders.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QByteArray payload = RandomBytes(16 * TVCLUnZip::ChunkSize);
    const QString archive = BuildZip(Path("big.zip"), {{"app.dll", payload}}, {"-0"});
    WriteTestFile(Dest("app.dll"), "installed");
    // The statement runs in a forked child, so the callback it sets and its chunk count do not
    // exist in the parent. The extraction after it therefore runs to its end on the parent's own
    // reader.
    EXPECT_EXIT(
        {
            int chunks = 0;
            fReader.OnBetweenChunks = [&] {
                // The eighth call comes about halfway through the 16 chunks. SIGKILL cannot be
                // caught, so no destructor or cleanup runs in the child, and a temporary file with
                // a name in this folder would still be listed afterwards.
                if (++chunks == 8)
                    ::kill(::getpid(), SIGKILL);
            };
            Extract(archive, {"app.dll"});
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadTestFile(Dest("app.dll")), "installed");
    EXPECT_EQ(DestEntries(), QStringList({"app.dll"})) << "no temporary file stays";
    EXPECT_EQ(Extract(archive, {"app.dll"}), 1);
    EXPECT_EQ(ReadTestFile(Dest("app.dll")), payload);
}

// The last case has 50 stars and no b in the name, so a matcher that tried every way of dividing
// the 5000 characters among the stars would practically not finish.
TEST(WildcardMatch, MatchesWholeNames) {
    EXPECT_TRUE(WildcardMatch("*", ""));
    // The star takes xx and the question mark takes c.
    EXPECT_TRUE(WildcardMatch("a*b?d", "axxbcd"));
    EXPECT_TRUE(WildcardMatch("*.txt", "sub/x.txt"));
    EXPECT_FALSE(WildcardMatch("*.txt", "x.txt.bak"));
    EXPECT_FALSE(WildcardMatch("?", ""));
    EXPECT_FALSE(WildcardMatch("x.txt", "sub/x.txt"));
    // Many stars on a long name that does not match end quickly.
    EXPECT_FALSE(WildcardMatch(QString("*a").repeated(50) + "b", QString(5000, u'a')));
}

} // namespace
