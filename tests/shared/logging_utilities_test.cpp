/*
 * Checks the log that the tools share, by comparing the exact bytes of the file it leaves behind.
 * The state is global: LogEnabled, LogFileName, LogBusy and PendingLog steer each write, so the
 * fixture initializes before each test and finalizes after it. An entry goes straight to the file,
 * or waits in PendingLog while LogBusy is set, and joins the next write or the finalization. The
 * last test needs no file and looks only at the prefixes of the tool codes.
 */
#include "shared/logging_utilities.h"
#include "shared/myKpSmall.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// The low byte goes first whatever the machine's own byte order: the euro sign U+20AC becomes AC
// 20.
QByteArray Utf16LE(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

const QByteArray ByteOrderMark("\xFF\xFE", 2);

// A file that cannot be opened gives the same empty result as an empty file, so tests that care
// about existence ask for it separately.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ToolLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        logging_utilities_Initialization();
        myKpSmall_Initialization();
    }
    void TearDown() override {
        // Switching off first keeps the finalization from writing to the file. Some tests have
        // finalized already, so it must also bear a second call.
        LogEnabled = false;
        logging_utilities_Finalization();
    }
    // Switches the log on as a tool of the suite would.
    QString SwitchOn(const QString& name = QStringLiteral("tool.log")) {
        // The name must be set after the initialization, which clears it.
        LogFileName = dir.filePath(name);
        LogEnabled = true;
        return LogFileName;
    }

    QTemporaryDir dir;
};

TEST_F(ToolLog, StaysSilentWhileOffAsInThisProgram) {
    LogFileName = dir.filePath(QStringLiteral("off.log"));
    LogLine(QStringLiteral("entry"), true);
    WriteLog(QStringLiteral("entry"), false);
    myKpSmall_Finalization();
    logging_utilities_Finalization();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_FALSE(LogBusy);
}

TEST_F(ToolLog, StartUpForgetsAnyFileNameSoNothingIsWritten) {
    LogFileName = dir.filePath(QStringLiteral("early.log"));
    logging_utilities_Initialization();
    LogEnabled = true;
    // The log is on here, but without a file name the entry has nowhere to go.
    LogLine(QStringLiteral("entry"), true);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ToolLog, FirstEntryStartsTheFileAndLaterOnesAppendWithoutSecondMark) {
    const QString path = SwitchOn();
    LogLine(QStringLiteral("Grüße €"), true);
    EXPECT_EQ(FileBytes(path), ByteOrderMark + Utf16LE(QStringLiteral("(UPD5): Grüße €\r\n")));

    // The flag of LogLine asks for a line end, while the flag of WriteLog asks for the prefix.
    // With both false, "bare" lands on the same line directly after the first text.
    LogLine(QStringLiteral("quit wingenok, "), false);
    WriteLog(QStringLiteral("bare"), false);
    EXPECT_EQ(FileBytes(path),
              ByteOrderMark +
                  Utf16LE(QStringLiteral("(UPD5): Grüße €\r\n(UPD5): quit wingenok, bare")));
    EXPECT_TRUE(LogEnabled);
}

TEST_F(ToolLog, AppendsToAFileThatAnotherRunStarted) {
    const QString path = SwitchOn();
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(ByteOrderMark + Utf16LE(QStringLiteral("old\r\n")));
    existing.close();

    myKpSmall_Finalization();
    EXPECT_EQ(FileBytes(path),
              ByteOrderMark + Utf16LE(QStringLiteral("old\r\n(UPD5): quit myKpSmall\r\n")));
}

TEST_F(ToolLog, AnUnwritableFileSwitchesTheLogOffSilently) {
    // The two places fail for different reasons: the first lies in a folder that does not exist,
    // the second is itself a folder.
    const QString places[] = {QStringLiteral("missing/tool.log"), QStringLiteral("a_folder")};
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a_folder")));
    for (const QString& place : places) {
        // The failure of the previous round turned the log off, so it is switched on again for
        // each place.
        SwitchOn(place);
        EXPECT_NO_THROW(LogLine(QStringLiteral("lost"), true)) << place.toStdString();
        EXPECT_FALSE(LogEnabled) << place.toStdString();
        EXPECT_FALSE(LogBusy) << place.toStdString();

        // Off for the rest of the run: a good file name alone does not bring it back.
        LogFileName = dir.filePath(QStringLiteral("good.log"));
        LogLine(QStringLiteral("also lost"), true);
        // This would add its "quit" line if the log were still on, as the test of appending shows.
        myKpSmall_Finalization();
        EXPECT_FALSE(QFile::exists(LogFileName)) << place.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(ToolLog, AnEntryArrivingDuringAWriteWaitsAndIsWrittenOnceAtExit) {
    const QString path = SwitchOn();
    // Setting the flag by hand stands for a write in progress, so no second thread is needed.
    LogBusy = true;
    LogLine(QStringLiteral("waiting"), false);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(PendingLog->Count(), 1);
    // The entry waits as bare text; prefix and line end are added when it is written.
    EXPECT_EQ(PendingLog->Strings(0), QStringLiteral("waiting"));
    LogBusy = false;

    logging_utilities_Finalization();
    EXPECT_EQ(FileBytes(path), ByteOrderMark + Utf16LE(QStringLiteral("(UPD5): waiting\r\n\r\n")));
    EXPECT_EQ(PendingLog, nullptr);
    EXPECT_TRUE(LogFileName.isEmpty());
}

TEST_F(ToolLog, WaitingEntriesJoinTheNextWrite) {
    struct Case {
        bool withPrefix;
        const char16_t* expected;
    };
    // Waiting entries come first, each with its line end. A prefixed entry follows on the next
    // line, but one without prefix is set off by an extra empty line.
    const Case cases[] = {
        {false, u"one\r\ntwo\r\n\r\nnext"},
        {true, u"one\r\ntwo\r\n(UPD5): next"},
    };
    for (const Case& c : cases) {
        const QString path =
            SwitchOn(c.withPrefix ? QStringLiteral("p.log") : QStringLiteral("n.log"));
        LogBusy = true;
        // The prefix asked for here is lost while waiting: "one" comes out bare in both cases.
        WriteLog(QStringLiteral("one"), true);
        WriteLog(QStringLiteral("two"), false);
        LogBusy = false;
        WriteLog(QStringLiteral("next"), c.withPrefix);
        EXPECT_EQ(FileBytes(path), ByteOrderMark + Utf16LE(QString::fromUtf16(c.expected)));
        EXPECT_EQ(PendingLog->Count(), 0);
    }
    // Nothing waits any more, so the exit adds nothing.
    logging_utilities_Finalization();
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("p.log"))),
              ByteOrderMark + Utf16LE(QStringLiteral("one\r\ntwo\r\n(UPD5): next")));
}

TEST(ToolPrefix, CodesReduceToSevenBitsAndUnknownToolsShowQuestionMarks) {
    // Only the low seven bits count, so 146 is read as 18 and 255 as 127, both unknown. The
    // backslash in the expected text keeps the question marks from forming a trigraph.
    for (int code : {18, 19, 21, 100, 127, 146, 255})
        EXPECT_EQ(ToolPrefix(code), QStringLiteral("(?\?)")) << code;
    EXPECT_EQ(ToolPrefix(3), QStringLiteral("(UPD5): "));
    EXPECT_EQ(ToolPrefix(131), ToolPrefix(3));
    EXPECT_EQ(ToolPrefix(128), ToolPrefix(0));
    EXPECT_EQ(ToolPrefix(ToolCode), ToolPrefix(3));

    const QRegularExpression form(QStringLiteral("^\\([A-Z0-9]+\\): $"));
    std::set<QString> seen;
    // Of the 21 codes from 0 to 20, two are unknown, which leaves 19 prefixes that must all
    // differ.
    for (int code = 0; code <= 20; ++code) {
        if (code == 18 || code == 19)
            continue;
        EXPECT_TRUE(form.match(ToolPrefix(code)).hasMatch()) << code;
        seen.insert(ToolPrefix(code));
    }
    EXPECT_EQ(seen.size(), 19u) << "every tool has a prefix of its own";
}

} // namespace
