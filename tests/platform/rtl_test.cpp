#include "platform/rtl/Classes.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/FuseFileSystem.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

struct IntCase {
    const char* text;
    std::optional<int64_t> value32;
    std::optional<int64_t> value64;
};

TEST(Conversions, IntegerTextsReadAsTheRuntimeReadsThem) {
    const IntCase cases[] = {
        {"0", 0, 0},
        {"42", 42, 42},
        {"  42", 42, 42},
        {"42 ", std::nullopt, std::nullopt},
        {"+7", 7, 7},
        {"-7", -7, -7},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"$", std::nullopt, std::nullopt},
        {"$1a2b", 6699, 6699},
        {"$1A2B", 6699, 6699},
        {"0x10", 16, 16},
        {"$FFFFFFFF", -1, 4294967295LL},
        {"$100000000", std::nullopt, 4294967296LL},
        {"$FFFFFFFFFFFFFFFF", std::nullopt, -1},
        {"$10000000000000000", std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, 2147483648LL},
        {"-2147483648", -2147483648LL, -2147483648LL},
        {"9223372036854775807", std::nullopt, std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"x.1", std::nullopt, std::nullopt},
        {"\xd9\xa1", std::nullopt, std::nullopt}, // an Arabic-Indic digit
    };
    for (const IntCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        int32_t v32 = 99;
        EXPECT_EQ(TryStrToInt(text, v32), c.value32.has_value()) << c.text;
        if (c.value32) {
            EXPECT_EQ(v32, *c.value32) << c.text;
        }
        int64_t v64 = 99;
        EXPECT_EQ(TryStrToInt64(text, v64), c.value64.has_value()) << c.text;
        if (c.value64) {
            EXPECT_EQ(v64, *c.value64) << c.text;
        }
    }
}

TEST(Conversions, StrToIntRaisesTheConversionError) {
    EXPECT_EQ(StrToInt("12"), 12);
    try {
        StrToInt("5..1");
        FAIL() << "no error raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'5..1' is not a valid integer value");
    }
}

TEST(Conversions, IntToHexPadsWithUpperCaseDigits) {
    EXPECT_EQ(IntToHex(0, 12), "000000000000");
    EXPECT_EQ(IntToHex(294, 12), "000000000126");
    EXPECT_EQ(IntToHex(0xabcdef, 4), "ABCDEF");
    EXPECT_EQ(IntToHex(-1, 12), "FFFFFFFFFFFFFFFF");
}

TEST(Conversions, FormatThousandsGroupsWithTheLocaleSeparator) {
    // The C locale leaves out group separators by its own habit; the pattern groups anyway.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatThousands(0), "0");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(3510), "3,510");
    EXPECT_EQ(FormatThousands(1234567), "1,234,567");
    EXPECT_EQ(FormatThousands(-1234), "-1,234");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatThousands(1234567), "1.234.567");
    QLocale::setDefault(QLocale::system());
}

TEST(Text, TrimFoldingAndComparison) {
    EXPECT_EQ(Trim(QString::fromUtf8(" \t a b \r\n")), "a b");
    EXPECT_EQ(Trim(QString::fromUtf8("\xc2\xa0x")), QString::fromUtf8("\xc2\xa0x"));
    EXPECT_EQ(LowerCase(QString::fromUtf8("ÄBC.Exe")), QString::fromUtf8("Äbc.exe"));
    EXPECT_TRUE(SameText("PL5Occasional.DLL", "pl5occasional.dll"));
    EXPECT_FALSE(SameText(QString::fromUtf8("Ä"), QString::fromUtf8("ä")));
}

TEST(Paths, SplittingAndJoining) {
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b"), "/a/b/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b/"), "/a/b/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/b/"), "/a/b");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "");
    // The root stays a folder: an empty one would be the working folder.
    const std::pair<const char*, const char*> folders[] = {
        {"/", "/"}, {"/a/b/", "/a/b"}, {"/a/b", "/a/b"}, {"", ""}};
    for (const auto& [folder, kept] : folders)
        EXPECT_EQ(ExcludeTrailingFolderDelimiter(folder), kept) << folder;
    EXPECT_EQ(ExtractFilePath("/opt/pl/tool.exe"), "/opt/pl/");
    EXPECT_EQ(ExtractFileDir("/opt/pl/tool.exe"), "/opt/pl");
    EXPECT_EQ(ExtractFileName("/opt/pl/tool.exe"), "tool.exe");
    EXPECT_EQ(ExtractFileExt("/opt/pl/tool.tar.GZ"), ".GZ");
    EXPECT_EQ(ExtractFileExt("/opt/p.l/tool"), "");
    EXPECT_EQ(ChangeFileExt("/opt/pl/checker", ".log"), "/opt/pl/checker.log");
    EXPECT_EQ(ChangeFileExt("/opt/pl/checker.exe", ".log"), "/opt/pl/checker.log");
}

TEST(Files, ExistenceAndFolderCreation) {
    QTemporaryDir dir;
    const QString file = dir.filePath("f.txt");
    WriteTestFile(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(DirectoryExists(dir.path()));
    EXPECT_TRUE(ForceDirectories(dir.filePath("a/b/c")));
    EXPECT_TRUE(DirectoryExists(dir.filePath("a/b/c")));
    EXPECT_FALSE(ForceDirectories(file + "/below_a_file"));
}

TEST(Streams, OpenErrorsCarryTheSystemMessage) {
    QTemporaryDir dir;
    try {
        TFileStream stream(dir.filePath("missing"), fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.Message().contains("Cannot open file")) << e.what();
        EXPECT_TRUE(e.Message().contains("No such file")) << e.what();
    }
    EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.filePath("no/such/folder/x"), fmCreate), EFCreateError);
}

TEST(Streams, AFailedReadRaisesInsteadOfEndingEarly) {
    // The system refuses a read at a negative offset (EINVAL): that is no end of the file.
    QTemporaryDir dir;
    WriteTestFile(dir.filePath("f"), "abc");
    TFileStream stream(dir.filePath("f"), fmOpenRead);
    char byte = 0;
    EXPECT_THROW(stream.ReadAt(-1, &byte, 1), EReadError);
}

TEST(Streams, OnlyARegularFileOpensAndNothingWaitsForAPipe) {
    QTemporaryDir dir;
    const QString path = dir.filePath("special");
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, path);
        const TimeLimit limit(std::string("opening a ") + SpecialFileName(kind));
        for (const uint16_t mode : {fmOpenRead, fmOpenWrite, fmOpenReadWrite})
            EXPECT_THROW(TFileStream(path, mode), EFOpenError) << mode;
        EXPECT_THROW(ReadFileBytes(path), EFOpenError);
        TStringList lines;
        EXPECT_THROW(lines.LoadFromFile(path), EFOpenError);
        EXPECT_EQ(TIniFile(path).ReadString("Settings", "folder", "default"), "default");
    }
    // With a reader at its other end a pipe would open for writing: it is still no file.
    MakeSpecialFile(SpecialFile::NamedPipe, path);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    try {
        TFileStream stream(path, fmOpenWrite);
        ADD_FAILURE() << "a pipe opened for writing";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(path));
    }
    ::close(reader);
}

TEST(Streams, AReaderTakesNoMoreThanTheFileHeldWhenItWasOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath("growing");
    WriteTestFile(path, "abc");
    TFileStream stream(path, fmOpenRead);
    QFile more(path);
    ASSERT_TRUE(more.open(QIODevice::Append));
    more.write("def");
    more.close();
    char buffer[16] = {};
    EXPECT_EQ(stream.ReadAt(1, buffer, sizeof buffer), 2);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(ReadFileBytes(path), "abcdef");
    // A kernel file reports size 0, whatever it would yield.
    const TimeLimit limit("reading a kernel file");
    EXPECT_EQ(ReadFileBytes("/proc/self/status"), "");
    TFileStream pagemap("/proc/self/pagemap", fmOpenRead);
    EXPECT_EQ(pagemap.Read(buffer, sizeof buffer), 0);
}

// ---- the receiving file ----------------------------------------------------------------

class ReceivingFile : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return fDir.filePath(name); }
    // Every name in the folder, hidden ones included.
    QStringList Names() const {
        return QDir(fDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static void WriteAll(TReplacingFileStream& stream, const QByteArray& bytes) {
        stream.WriteBuffer(bytes.constData(), bytes.size());
    }
    // The longest name that the folder accepts.
    static QString LongestName() { return QString(NAME_MAX - 4, u'n') + ".zip"; }

    QTemporaryDir fDir;
};

TEST_F(ReceivingFile, TakesTheTargetsPlaceOnlyWhenCommitted) {
    const QString cases[] = {"a.zip", LongestName()};
    for (const QString& name : cases) {
        const QString target = Path(name);
        WriteTestFile(target, "older");
        {
            TReplacingFileStream abandoned(target);
            WriteAll(abandoned, "cut");
        }
        EXPECT_EQ(ReadTestFile(target), "older");
        TReplacingFileStream stream(target);
        WriteAll(stream, "newer");
        // Unnamed until complete: nothing else shows in the folder meanwhile.
        EXPECT_EQ(Names(), QStringList{name});
        EXPECT_EQ(ReadTestFile(target), "older");
        stream.Commit();
        EXPECT_EQ(ReadTestFile(target), "newer");
        EXPECT_EQ(Names(), QStringList{name});
        QFile::remove(target);
    }
}

TEST_F(ReceivingFile, ANewTargetIsCreatedAndAnExistingOneKeptWhenItMayNotBeReplaced) {
    TReplacingFileStream fresh(Path("new.ini"));
    WriteAll(fresh, "fresh");
    fresh.Commit(false);
    EXPECT_EQ(ReadTestFile(Path("new.ini")), "fresh");

    TReplacingFileStream late(Path("new.ini"));
    WriteAll(late, "late");
    try {
        late.Commit(false);
        ADD_FAILURE() << "an existing target was replaced";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.ErrorCode(), EEXIST);
    }
    EXPECT_EQ(ReadTestFile(Path("new.ini")), "fresh");
    EXPECT_EQ(Names(), QStringList{"new.ini"});
}

TEST_F(ReceivingFile, AFileThatCannotBeMadeRaisesTheSystemsReason) {
    try {
        TReplacingFileStream stream(Path("missing/a.zip"));
        ADD_FAILURE() << "made in a missing folder";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.ErrorCode(), ENOENT);
        EXPECT_TRUE(error.Message().contains("missing/a.zip")) << error.Message().toStdString();
    }
}

TEST_F(ReceivingFile, AFullDiskFailsTheFileForGoodAndFreesItsSpace) {
    const SmallFileSystem small(Path("small"), "256k");
    if (!small.Mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    const QString target = Path("small/a.zip");
    WriteTestFile(target, "older");
    const uint64_t before = small.FreeBlocks();
    {
        TReplacingFileStream stream(target);
        const QByteArray piece(64 * 1024, 'x');
        for (int i = 0; i < 8 && stream.WriteError() == 0; ++i)
            stream.Write(piece.constData(), piece.size());
        EXPECT_EQ(stream.WriteError(), ENOSPC);
        // The room freed meanwhile does not make the cut file whole.
        try {
            stream.Commit();
            ADD_FAILURE() << "a cut file was committed";
        } catch (const EWriteError& error) {
            EXPECT_EQ(error.ErrorCode(), ENOSPC);
        }
        EXPECT_THROW(stream.Commit(), EWriteError) << "given up for good";
    }
    EXPECT_EQ(small.FreeBlocks(), before);
    EXPECT_EQ(ReadTestFile(target), "older");
    EXPECT_EQ(QDir(Path("small")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.zip"});
}

TEST_F(ReceivingFile, AKilledWriterLeavesNothingButWhatWasThere) {
    GTEST_FLAG_SET(death_test_style, "fast");
    WriteTestFile(Path("a.zip"), "older");
    EXPECT_EXIT(
        {
            TReplacingFileStream stream(Path("a.zip"));
            WriteAll(stream, QByteArray(1024 * 1024, 'x'));
            ::kill(::getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadTestFile(Path("a.zip")), "older");
    EXPECT_EQ(Names(), QStringList{"a.zip"});
}

// Makes every open() with O_TMPFILE fail as on a file system without unnamed files.
bool RefuseUnnamedFiles() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        // O_TMPFILE is O_DIRECTORY and a bit of its own, which alone tells it apart.
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{sizeof program / sizeof program[0], program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(ReceivingFile, WithoutUnnamedFilesAShortHiddenNameOfFixedLengthServes) {
    // The child checks everything itself, so it may start afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString name = LongestName();
    WriteTestFile(Path(name), "older");
    // In a process of its own, as the filter cannot be taken back.
    EXPECT_EXIT(
        {
            if (!RefuseUnnamedFiles())
                std::exit(2);
            {
                TReplacingFileStream abandoned(Path(name));
                WriteAll(abandoned, "cut");
            }
            if (Names() != QStringList{name})
                std::exit(3);
            TReplacingFileStream stream(Path(name));
            WriteAll(stream, "newer");
            const QStringList names = Names();
            if (names.size() != 2 || !names[0].startsWith(".pelloran-") ||
                names[0].size() != int(std::strlen(".pelloran-0000000000000.tmp")))
                std::exit(4);
            stream.Commit();
            std::exit(Names() == QStringList{name} && ReadTestFile(Path(name)) == "newer" ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// The hidden names of receiving files among the names.
QStringList HiddenNames(const QStringList& names) {
    static const QRegularExpression pattern(QStringLiteral("^\\.pelloran-[0-9a-z]{13}\\.tmp$"));
    QStringList hidden = names;
    hidden.removeIf([](const QString& name) { return !pattern.match(name).hasMatch(); });
    return hidden;
}

QStringList NamesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Every way a receiving file can be put in place, in a folder of the given kind; what went
// wrong, empty when nothing did. `hidden`: the file system has no unnamed files.
QStringList PlacementFailures(const QString& folder, bool hidden) {
    struct Case {
        bool replace;
        bool present;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    QStringList failures;
    for (const Case& c : cases) {
        const QString label =
            QStringLiteral("%1, %2: ")
                .arg(c.replace ? "replace" : "keep", c.present ? "present" : "absent");
        const QString target = folder + "/fresh.ini";
        QFile::remove(target);
        if (c.present)
            WriteTestFile(target, "older");
        int error = 0;
        {
            TReplacingFileStream stream(target);
            stream.WriteBuffer("newer", 5);
            if (HiddenNames(NamesIn(folder)).size() != (hidden ? 1 : 0))
                failures << label + "written as " + NamesIn(folder).join(' ');
            try {
                stream.Commit(c.replace);
            } catch (const EFCreateError& e) {
                error = e.ErrorCode();
            }
        }
        const bool keeps = c.present && !c.replace;
        if (error != (keeps ? EEXIST : 0))
            failures << label + "error " + QString::number(error);
        if (ReadTestFile(target) != (keeps ? "older" : "newer"))
            failures << label + "target holds " + QString::fromLatin1(ReadTestFile(target));
        // Checked once the file is closed: FUSE keeps a name removed while open until then.
        if (NamesIn(folder) != QStringList{"fresh.ini"})
            failures << label + "left " + NamesIn(folder).join(' ');
    }
    return failures;
}

TEST_F(ReceivingFile, ANewTargetIsMadeAnExistingOneReplacedOrKeptOnEveryFileSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDir().mkpath(Path("plain"));
    EXPECT_EQ(PlacementFailures(Path("plain"), false), QStringList{});
    EXPECT_EXIT(
        {
            if (!RefuseUnnamedFiles())
                std::exit(2);
            const QStringList failures = PlacementFailures(Path("plain"), true);
            std::fputs(qPrintable(failures.join('\n')), stderr);
            std::exit(failures.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // No unnamed files, and RENAME_NOREPLACE answered with EINVAL, as on NFS and CIFS.
    const FuseFileSystem fuse(Path("source"), Path("fuse"));
    if (!fuse.Mounted())
        GTEST_SKIP() << "no FUSE file system can be mounted here";
    EXPECT_EQ(PlacementFailures(Path("fuse"), true), QStringList{});
}

// A writer in a process of its own that makes its receiving file under a hidden name and
// waits, holding it, until it is let go; then it commits and ends.
class HiddenWriter {
public:
    explicit HiddenWriter(const QString& target) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        std::fflush(nullptr);
        fPid = ::fork();
        if (fPid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char byte = 0;
            if (!RefuseUnnamedFiles())
                ::_exit(2);
            try {
                TReplacingFileStream stream(target);
                stream.WriteBuffer("live", 4);
                if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) < 0)
                    ::_exit(3);
                stream.Commit();
            } catch (const EStreamError&) {
                ::_exit(4);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char byte = 0;
        fStarted = fPid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        fGo = go[1];
    }
    // Lets it commit; its exit code.
    int Finish() {
        ::close(fGo);
        int status = 0;
        return ::waitpid(fPid, &status, 0) == fPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Started() const { return fStarted; }

private:
    pid_t fPid = -1;
    int fGo = -1;
    bool fStarted = false;
};

TEST_F(ReceivingFile, TheNextFileMadeInAFolderRemovesWhatAKilledWriterLeftThere) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const FuseFileSystem fuse(Path("source"), Path("fuse"));
    QStringList folders = {Path("plain")};
    if (fuse.Mounted())
        folders << Path("fuse");
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
        // Names of the user's that merely resemble a receiving file's.
        const QStringList mine = {".pelloran-ABCDEFGHIJKLM.tmp", ".pelloran-0000000000000.tmp~",
                                  ".pelloran-000000000000.tmp"};
        for (const QString& name : mine)
            WriteTestFile(folder + u'/' + name, "mine");
        EXPECT_EXIT(
            {
                if (!RefuseUnnamedFiles())
                    std::exit(2);
                TReplacingFileStream stream(folder + "/a.zip");
                WriteAll(stream, QByteArray(64 * 1024, 'x'));
                ::kill(::getpid(), SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        const QStringList leftover = HiddenNames(NamesIn(folder));
        ASSERT_EQ(leftover.size(), 1) << NamesIn(folder).join(' ').toStdString();
        ASSERT_EQ(ReadTestFile(folder + u'/' + leftover.first()).size(), 64 * 1024);

        // Another process's first file in the folder removes the leftover...
        HiddenWriter live(folder + "/b.zip");
        ASSERT_TRUE(live.Started());
        const QStringList writing = HiddenNames(NamesIn(folder));
        ASSERT_EQ(writing.size(), 1) << writing.join(' ').toStdString();
        EXPECT_EQ(ReadTestFile(folder + u'/' + writing.first()), "live");
        // ...and this one's keeps the file that the other process is writing.
        { TReplacingFileStream next(folder + "/c.zip"); }
        EXPECT_EQ(HiddenNames(NamesIn(folder)), writing) << folder.toStdString();
        for (const QString& name : mine)
            EXPECT_EQ(ReadTestFile(folder + u'/' + name), "mine") << name.toStdString();

        EXPECT_EQ(live.Finish(), 0);
        EXPECT_EQ(ReadTestFile(folder + "/b.zip"), "live");
        EXPECT_EQ(HiddenNames(NamesIn(folder)), QStringList{});
    }
}

// Hides /proc from this process and takes away the capability that AT_EMPTY_PATH needs; false
// where that is not allowed.
bool HideProcAndLinkCapability() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_DAC_READ_SEARCH / 32].effective &= ~(1u << (CAP_DAC_READ_SEARCH % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(ReceivingFile, AnUnnamedFileThatCouldNotBeNamedIsNotUsed) {
    WriteTestFile(Path("a.zip"), "older");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!HideProcAndLinkCapability())
            ::_exit(77);
        TReplacingFileStream stream(Path("a.zip"));
        WriteAll(stream, "newer");
        if (HiddenNames(Names()).size() != 1)
            ::_exit(3);
        try {
            stream.Commit();
        } catch (const EStreamError&) {
            ::_exit(4);
        }
        ::_exit(Names() == QStringList{"a.zip"} && ReadTestFile(Path("a.zip")) == "newer" ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Streams, StringStreamCollectsBytes) {
    TStringStream stream;
    stream.WriteBuffer("ab", 2);
    stream.WriteBuffer("c", 1);
    EXPECT_EQ(stream.DataString(), "abc");
    EXPECT_EQ(stream.Size(), 3);
    stream.SetPosition(1);
    char c = 0;
    stream.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'b');
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
    TStringList list;
    list.SetText("a\r\nb\nc\rd\r\n");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "d");
    list.SetText("a\r\n\r\n");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list.Text(), "a\r\n\r\n");
}

TEST(StringList, IndexOfAndSortFollowCaseSensitivity) {
    TStringList list;
    list.Add("readme.txt\t");
    list.Add("beta.dll\t");
    list.Add("Alpha.exe\t");
    EXPECT_EQ(list.IndexOf("BETA.DLL\t"), 1);
    list.Sort();
    EXPECT_EQ(list[0], "Alpha.exe\t");
    EXPECT_EQ(list[1], "beta.dll\t");
    EXPECT_EQ(list[2], "readme.txt\t");
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("BETA.DLL\t"), -1);
    EXPECT_THROW(list.Strings(3), EStringListError);
}

TEST(StringList, LoadHonoursByteOrderMarksAndSaveWritesCrLf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("l.txt");
    WriteTestFile(path, QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Ä\nb").toUtf8());
    TStringList list;
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], QString::fromUtf8("Ä"));
    WriteTestFile(path, QByteArray("\xFF\xFE", 2) + QByteArray("x\0\r\0\n\0y\0", 8));
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "y");
    list.SaveToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("x\r\ny\r\n"));
}

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    WriteTestFile(path, "; comment\r\n[Other]\r\nfolder=/wrong\r\n[ settings ]\r\n"
                        " FOLDER = \"/data/Texts Suite\" \r\nempty=\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "folder", "d"), "/data/Texts Suite");
    EXPECT_EQ(ini.ReadString("Settings", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Settings", "missing", "d"), "d");
    EXPECT_EQ(TIniFile(dir.filePath("none.ini")).ReadString("Settings", "folder", ""), "");
}

TEST(Clock, SecondsBetweenTruncatesAndTheSourceIsReplaceable) {
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1000);
    EXPECT_EQ(SecondsBetween(start, start.addMSecs(40999)), 40);
    EXPECT_EQ(SecondsBetween(start.addMSecs(41000), start), 41);
    SetNowSource([&] { return start; });
    EXPECT_EQ(Now(), start);
    SetNowSource({});
    EXPECT_NE(Now(), start);
}

TEST(CommandLine, ParamStrGivesEmptyForMissingArguments) {
    SetCommandLine({"/opt/pl/checker", "/log"});
    EXPECT_EQ(ParamStr(1), "/log");
    EXPECT_EQ(ParamStr(2), "");
    EXPECT_EQ(ParamCount(), 1);
}

} // namespace
