/*
 * Checks the list file format of TStandardStringlist in both directions. Loading drops empty lines
 * and comment lines, which begin with ";" or "[", but keeps the last line whatever it is. Saving
 * writes a fixed first line, the header and then the lines, so a saved list reads back unchanged
 * only if its header is a comment or empty. The remaining tests cover what happens to the list and
 * the file when there is nothing to save or the path cannot be used.
 */
#include "shared/standard_stringlists.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/StringListLines.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StandardStringlist, LoadingDropsEmptyAndCommentLinesButTheLast) {
    struct Case {
        const char* what;
        const char* bytes; // nullptr: no file
        std::vector<QString> before;
        std::vector<QString> after;
    };
    // In ";a", ";b", "[c" the last line survives although it is a comment. The test for a comment
    // looks at the first character, so " ;x" with its leading blank is data. An empty file clears
    // the list, whereas a missing one leaves it alone.
    const Case cases[] = {
        {"comments, empty line, data, last comment",
         "; one\r\n\r\n[two]\r\ndata\r\n; last\r\n",
         {"old"},
         {"data", "; last"}},
        {"a lone comment line", ";", {}, {";"}},
        {"an empty last line", "a\r\n[x\r\n\r\n", {}, {"a", ""}},
        {"a blank before ; is data", " ;x\r\nb\r\n; c", {}, {" ;x", "b", "; c"}},
        {"UTF-8 mark and LF line ends",
         "\xEF\xBB\xBF; c\ndata \xC3\xA9\n\nz\n",
         {},
         {QString::fromUtf8("data \xC3\xA9"), "z"}},
        {"only comments", ";a\r\n;b\r\n[c\r\n", {}, {"[c"}},
        {"an empty file", "", {"old"}, {}},
        {"a missing file", nullptr, {"kept", "as is"}, {"kept", "as is"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("list.txt");
        if (c.bytes)
            WriteTestFile(path, c.bytes);
        TStandardStringlist list;
        for (const QString& line : c.before)
            list.Add(line);
        // The flag is set beforehand to show that loading does not reset it, unlike saving.
        list.SetModified(true);
        list.LoadFromFile(path);
        EXPECT_EQ(Lines(list), c.after) << c.what;
        EXPECT_TRUE(list.Modified()) << c.what;
    }
}

TEST(StandardStringlist, SavingWritesTheFirstLineTheHeaderAndTheLinesAndReadsBack) {
    struct Case {
        const char* what;
        QString header;
        std::vector<QString> lines;
        QByteArray bytes;
        std::vector<QString> readBack;
    };
    // A line end follows the header in any case. An empty header or one with its own line break
    // therefore leaves an empty line, which loading drops again, while "Title" leaves none and
    // comes back as data.
    const Case cases[] = {
        {"an empty header",
         "",
         {"one", "two"},
         "; PELLORAN TOOLS\r\n\r\none\r\ntwo\r\n",
         {"one", "two"}},
        {"a comment header with its own line break",
         "; about\r\n",
         {"one", "two"},
         "; PELLORAN TOOLS\r\n; about\r\n\r\none\r\ntwo\r\n",
         {"one", "two"}},
        {"a header that is no comment",
         "Title",
         {"one"},
         "; PELLORAN TOOLS\r\nTitle\r\none\r\n",
         {"Title", "one"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("list.txt");
        // The old content is longer than some of the new ones, so leftover bytes would show if the
        // file were not cut.
        WriteTestFile(path, "an older, longer file that must be replaced whole\r\n");
        TStandardStringlist list;
        list.SetHeader(c.header);
        for (const QString& line : c.lines)
            list.Add(line);
        list.SaveToFile(path);
        EXPECT_EQ(ReadTestFile(path), c.bytes) << c.what;
        EXPECT_FALSE(list.Modified());

        TStandardStringlist reader;
        reader.LoadFromFile(path);
        EXPECT_EQ(Lines(reader), c.readBack) << c.what;
    }
}

TEST(StandardStringlist, AnEmptyListSavesNothing) {
    QTemporaryDir dir;
    TStandardStringlist list;
    // The header alone does not count as content: without lines, no file is created and an
    // existing one is not emptied.
    list.SetHeader("; header");
    list.SaveToFile(dir.filePath("new.txt"));
    EXPECT_FALSE(QFile::exists(dir.filePath("new.txt")));

    WriteTestFile(dir.filePath("old.txt"), "old\r\n");
    list.SaveToFile(dir.filePath("old.txt"));
    EXPECT_EQ(ReadTestFile(dir.filePath("old.txt")), "old\r\n");
}

TEST(StandardStringlist, AFileThatCannotBeCreatedRaisesTheInputOutputError) {
    QTemporaryDir dir;
    TStandardStringlist list;
    list.Add("line");
    EXPECT_THROW(list.SaveToFile(dir.filePath("no such folder/list.txt")), EInOutError);
}

TEST(StandardStringlist, LoadingAFileThatIsNoRegularFileRaisesWithoutWaiting) {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    // Both kinds are made at the same path, one after the other. A plain read would wait for a
    // writer on the pipe.
    for (const SpecialFile kind : {SpecialFile::NamedPipe, SpecialFile::DeviceLink}) {
        SCOPED_TRACE(SpecialFileName(kind));
        MakeSpecialFile(kind, path);
        const TimeLimit limit(std::string("loading a list file that is a ") +
                              SpecialFileName(kind));
        TStandardStringlist list;
        list.Add("kept");
        EXPECT_THROW(list.LoadFromFile(path), EFOpenError);
        // The error must come before the list is cleared, so that a failed load costs no lines.
        EXPECT_EQ(list.Count(), 1);
    }
}

} // namespace
