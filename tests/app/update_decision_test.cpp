/*
 * Checks the rule that decides whether an installed copy must be replaced, the version arithmetic
 * beneath it and the check log it writes. The fixture makes a temporary program folder and points
 * the process's command line at it, so the log, the developer marker and the installed copies lie
 * in known places. Table rows then put a file and perhaps a marker on disk, call NeedsUpdate with
 * the page's texts and compare both the verdict and the exact log line. Command line and
 * environment belong to the whole process, so the tests reset them afterwards.
 */
#include "app/update_decision.h"

#include "platform/rtl/SysUtils.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// 27 bytes whose byte sum is 6,699 (hexadecimal 1A2B).
const QByteArray Sum6699 = QByteArray(26, '\xFF') + 'E';

// A program installed in a folder of its own, with its copies of the suite's files below it.
class UpdateDecision : public ::testing::Test {
protected:
    // No file is written at the program's path; the path matters as the command line's first
    // entry. IsDeveloperPC() takes no argument, so this is how the tests lead it to their own
    // folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("inst")));
        program = dir.filePath(QStringLiteral("Pelloran_version_check"));
        log = program + QStringLiteral(".log");
        SetCommandLine({program, QStringLiteral("/log")});
    }
    // The command line outlives the fixture; left alone, it would name a deleted folder in the
    // next test.
    void TearDown() override { SetCommandLine({}); }

    // What the window tells the decision: no developer machine, the log beside the program.
    TUpdateDecisionContext Context(bool logging) const {
        // developer_pc keeps its default here. A test in which the marker should count has to set
        // it from IsDeveloperPC() itself.
        TUpdateDecisionContext context;
        context.logging = logging;
        context.check_log = log;
        return context;
    }
    QString Installed(const QString& name) const {
        return dir.filePath(QStringLiteral("inst/") + name);
    }

    QTemporaryDir dir;
    QString program;
    QString log;
};

TEST(VersionToNumber, DottedPartsWeighAndWrapAsTheChecksExpect) {
    struct Case {
        const char* version;
        int32_t number;
    };
    const Case cases[] = {
        {"5.0.0.334", 500033400},
        {"5.0.3.34", 500033400},
        {"", 0},
        {"5", 500000000},
        {"5.1", 501000000},
        {"1.2.3.4.5.6", 102030405},
        {"5.0.0.", 500000000},
        {"5.0.0. 334 ", 500033400},
        {"5.0.0.\t334\r", 500033400},
        {"22", -2094967296},
        {"5.0.0.3x", 500000000}, // a last part that does not read counts
                                 // 0
        {"43.0.0.0", 5032704},   // wraps twice
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionToNumber(QString::fromLatin1(c.version)), c.number) << c.version;

    // The leniency shown above holds for the last part alone: there an empty or unreadable text
    // counts 0 and blanks around the number are ignored. An earlier part that is empty, not a
    // number or followed by a blank throws instead.
    for (const char* bad : {"5..1", ".5", "x.1", "5 .1", "."})
        EXPECT_THROW(VersionToNumber(QString::fromLatin1(bad)), EConvertError) << bad;
}

struct DecisionCase {
    const char* what;
    const char* name; // installed below the program's folder
    // nullopt means that no file is written, while an empty array writes a file of no bytes; the
    // rows need both, as the two can be logged differently.
    std::optional<QByteArray> content;
    const char* current;
    const char* yours;
    const char* size;
    const char* checksum;
    std::optional<QByteArray> marker; // the developer-machine marker beside the program
    bool needs_update;
    const char* log_line; // %1 stands for the path; nullptr: no line at all
};

const QByteArray DeveloperLine = "Brenna Tolk Workshop";

// OK in a log line speaks of the checksum alone. Rows where just the version or the size differs
// log OK and still need the update, and so does a missing copy whose expected checksum is 0, since
// its sum is 0 too. The sum is logged as twelve hexadecimal digits: the single byte 'x' is 120,
// hence 000000000078. Rows without a line are those settled before the checksum: the occasional
// library and the developer machine.
const DecisionCase DecisionCases[] = {
    {"occasional library never updates", "PL5Occasional.dll", QByteArray("x"), "5.0.0.1", "5.0.0.0",
     "9", "ffff", std::nullopt, false, nullptr},
    {"occasional library in other case, missing", "pl5occasional.DLL", std::nullopt, "5.0.0.1", "",
     "9", "0", std::nullopt, false, nullptr},
    {"developer machine", "tool.exe", QByteArray("x"), "5.0.0.1", "5.0.0.0", "9", "ffff",
     DeveloperLine + "\r\nmore", false, nullptr},
    {"developer text in other case", "tool.exe", Sum6699, "5.0.0.1", "5.0.0.1", "27", "1a2b",
     DeveloperLine.toUpper(), false, "  OK %1 5.0.0.1 5.0.0.1 27 1a2b = 000000001A2B"},
    {"developer text with a trailing blank", "tool.exe", QByteArray("x"), "5.0.0.1", "5.0.0.1", "1",
     "0", DeveloperLine + " ", true,
     "***** %1 5.0.0.1 5.0.0.1 1 0 --DIFFERENT CHECKSUMS-- 000000000078"},
    {"empty developer marker", "tool.exe", QByteArray("x"), "5.0.0.1", "5.0.0.1", "1", "78",
     QByteArray(), false, "  OK %1 5.0.0.1 5.0.0.1 1 78 = 000000000078"},
    {"lower-case checksum, all equal", "tool.exe", Sum6699, "5.0.0.334", "5.0.0.334", "27", "1a2b",
     std::nullopt, false, "  OK %1 5.0.0.334 5.0.0.334 27 1a2b = 000000001A2B"},
    {"upper-case checksum, versions equal by number", "tool.dll", Sum6699, "5.0.3.34", "5.0.0.334",
     "27", "1A2B", std::nullopt, false, "  OK %1 5.0.3.34 5.0.0.334 27 1A2B = 000000001A2B"},
    {"empty checksum", "tool.exe", Sum6699, "5.0.0.334", "5.0.0.334", "27", "", std::nullopt, true,
     "***** %1 5.0.0.334 5.0.0.334 27  --DIFFERENT CHECKSUMS-- 000000001A2B"},
    {"checksum that is no hexadecimal", "tool.exe", Sum6699, "5.0.0.334", "5.0.0.334", "27", "1a2g",
     std::nullopt, true,
     "***** %1 5.0.0.334 5.0.0.334 27 1a2g --DIFFERENT CHECKSUMS-- 000000001A2B"},
    {"missing copy, checksum 0", "gone.exe", std::nullopt, "5.0.0.1", "", "27", "0", std::nullopt,
     true, "  OK %1 5.0.0.1  27 0 = 000000000000"},
    {"empty copy", "empty.exe", QByteArray(), "5.0.0.1", "5.0.0.1", "0", "1a2b", std::nullopt, true,
     "%1 not found"},
    {"non-program file with a page version", "words.dat", Sum6699, "5.0.0.334", "", "27", "1a2b",
     std::nullopt, true, "  OK %1 5.0.0.334  27 1a2b = 000000001A2B"},
    {"only the version differs", "tool.exe", Sum6699, "5.0.0.335", "5.0.0.334", "27", "1a2b",
     std::nullopt, true, "  OK %1 5.0.0.335 5.0.0.334 27 1a2b = 000000001A2B"},
    {"only the size differs", "tool.exe", Sum6699, "5.0.0.334", "5.0.0.334", "28", "1a2b",
     std::nullopt, true, "  OK %1 5.0.0.334 5.0.0.334 28 1a2b = 000000001A2B"},
};

TEST_F(UpdateDecision, JudgesEachRowAndLogsItsLine) {
    const QString marker = dir.filePath(QStringLiteral("Brenna_tolk_PC.txt"));
    for (const DecisionCase& c : DecisionCases) {
        SCOPED_TRACE(c.what);
        // The rows share one folder and the log is appended to, so a log, marker or copy left by
        // the row before would change this row's result.
        QFile::remove(log);
        QFile::remove(marker);
        const QString path = Installed(QString::fromLatin1(c.name));
        QFile::remove(path);
        if (c.content)
            WriteTestFile(path, *c.content);
        if (c.marker)
            WriteTestFile(marker, *c.marker);

        TUpdateDecisionContext context = Context(true);
        // Has to follow the writing of the marker, because the answer is taken from the disk at
        // this moment.
        context.developer_pc = IsDeveloperPC();
        EXPECT_EQ(NeedsUpdate(context, path, QString::fromLatin1(c.current),
                              QString::fromLatin1(c.yours), QString::fromLatin1(c.size),
                              QString::fromLatin1(c.checksum)),
                  c.needs_update);
        if (c.log_line)
            EXPECT_EQ(ReadTestFile(log),
                      AnsiEncode(QString::fromLatin1(c.log_line).arg(path)) + "\r\n");
        else
            EXPECT_FALSE(QFile::exists(log));
    }
}

TEST_F(UpdateDecision, ErrorsOfTheRowPassOutAfterItsLine) {
    struct Case {
        const char* what;
        const char* current;
        const char* yours;
        const char* size;
        const char* log_line;
    };
    // Checksum and content agree in these rows, so the line says OK before the conversion fails.
    // 4294967323 is 4294967296 + 27: cut to 32 bits it would equal the true size of 27, so it has
    // to throw rather than wrap.
    const Case cases[] = {
        {"empty size", "5.0.0.334", "5.0.0.334", "",
         "  OK %1 5.0.0.334 5.0.0.334  1a2b = "
         "000000001A2B"},
        {"size beyond 32 bits", "5.0.0.334", "5.0.0.334", "4294967323",
         "  OK %1 5.0.0.334 5.0.0.334 4294967323 1a2b = 000000001A2B"},
        {"empty part of the page version", "5..1", "5.0.0.1", "27",
         "  OK %1 5..1 5.0.0.1 27 1a2b = 000000001A2B"},
        {"installed version not a number", "5.0.0.1", "x.1", "27",
         "  OK %1 5.0.0.1 x.1 27 1a2b = 000000001A2B"},
    };
    const QString path = Installed(QStringLiteral("tool.exe"));
    WriteTestFile(path, Sum6699);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log);
        EXPECT_THROW(NeedsUpdate(Context(true), path, QString::fromLatin1(c.current),
                                 QString::fromLatin1(c.yours), QString::fromLatin1(c.size),
                                 QStringLiteral("1a2b")),
                     EConvertError);
        EXPECT_EQ(ReadTestFile(log),
                  AnsiEncode(QString::fromLatin1(c.log_line).arg(path)) + "\r\n");
    }

    // The page's version is read before the installed one: its error is the one that shows.
    try {
        // Both versions are bad here, and the message tells which was read first: the empty middle
        // part of 5..1 gives '', whereas the installed version would have named 'x'.
        NeedsUpdate(Context(false), path, QStringLiteral("5..1"), QStringLiteral("x.1"),
                    QStringLiteral("27"), QStringLiteral("1a2b"));
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "'' is not a valid integer value");
    }

    // A missing copy is judged before its versions and size are read.
    EXPECT_TRUE(NeedsUpdate(Context(true), Installed(QStringLiteral("gone.exe")),
                            QStringLiteral("5..1"), QString(), QString(), QStringLiteral("0")));
}

TEST_F(UpdateDecision, TheDeveloperTextIsASetting) {
    const QString marker = dir.filePath(QStringLiteral("Brenna_tolk_PC.txt"));
    EXPECT_FALSE(IsDeveloperPC()) << "no marker";
    WriteTestFile(marker, DeveloperLine + "\n");
    EXPECT_EQ(DeveloperLine.size(), 20);
    EXPECT_TRUE(IsDeveloperPC());

    // The variable replaces the built-in text, so the marker written above stops counting. In the
    // next marker the new text stands on the first line, and the built-in one below it has no
    // effect.
    qputenv("PELLORAN_DEVELOPER_TEXT", "Workbench of Hennaro");
    EXPECT_FALSE(IsDeveloperPC());
    WriteTestFile(marker, "Workbench of Hennaro\r\nBrenna Tolk Workshop\r\n");
    EXPECT_TRUE(IsDeveloperPC());
    // The environment is shared by the whole test process; a leftover value would turn the
    // developer rows of the other tests around.
    qunsetenv("PELLORAN_DEVELOPER_TEXT");
}

TEST_F(UpdateDecision, CheckLogOnlyWithTheSwitchAndAppendsAcrossRuns) {
    const QString path = Installed(QStringLiteral("gone.exe"));
    NeedsUpdate(Context(false), path, QStringLiteral("5"), QString(), QStringLiteral("1"),
                QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(log)) << "no log without /log";

    // The two calls stand for two runs: the second must add to the file, not start it afresh. The
    // accented letter shows that the text passes through AnsiEncode before it is written.
    CheckLog(Context(true), QStringLiteral("first run, café"));
    CheckLog(Context(true), QStringLiteral("second run"));
    EXPECT_EQ(ReadTestFile(log),
              AnsiEncode(QStringLiteral("first run, café")) + "\r\nsecond run\r\n");
}

TEST_F(UpdateDecision, AnUnwritableCheckLogLosesItsLineSilently) {
    // A folder with the log's own name makes opening the log for writing fail on any platform,
    // without touching permissions.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Pelloran_version_check.log")));
    const QString path = Installed(QStringLiteral("tool.exe"));
    WriteTestFile(path, Sum6699);
    // Starts as true, so that the false expected below can only come from NeedsUpdate having
    // returned its verdict despite the lost line.
    bool needs_update = true;
    EXPECT_NO_THROW(needs_update = NeedsUpdate(Context(true), path, QStringLiteral("5.0.0.334"),
                                               QStringLiteral("5.0.0.334"), QStringLiteral("27"),
                                               QStringLiteral("1a2b")));
    EXPECT_FALSE(needs_update);
    EXPECT_TRUE(QDir(log).isEmpty());
}

} // namespace
