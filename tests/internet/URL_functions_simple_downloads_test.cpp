/*
 * Checks a list of text records that pair a downloaded file with its URL, and the unit that owns
 * the program-wide instance of it. The first tests build local lists and watch how records are
 * added, split, searched, removed and tidied on loading. The fixture then runs the unit's start
 * and end by hand: the start creates the shared list, and the end writes it out if a download was
 * added, then drops it.
 */
#include "internet/URL_functions_simple.h"
#include "tests/support/StringListLines.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DownLoadsList, AddLowersOnlyTheFileNameAndMarksTheListModified) {
    TDownLoadsList list;
    // The qualified call goes round the list's own Add, so the line is stored as given and
    // Modified stays false.
    list.TStringList::Add("first");
    EXPECT_FALSE(list.Modified());
    // The result is the new record's index, 1 because "first" holds 0. Lowering covers the folders
    // too but leaves the non-ASCII capital alone, and the URL keeps its case.
    EXPECT_EQ(list.Add(QString::fromUtf8("C:\\Music\\\xC3\x84 Song.MP3"), "http://Host/A.mp3"), 1);
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(list[1], QString::fromUtf8("c:\\music\\\xC3\x84 song.mp3 -> http://Host/A.mp3"));
}

TEST(DownLoadsList, RecordLinesSplitAtTheFirstSeparator) {
    const char* const cases[][3] = {
        // line, file part, URL part
        {"song.mp3 -> http://h/s.mp3", "song.mp3", "http://h/s.mp3"},
        {"a -> http://h/?x -> y", "a", "http://h/?x -> y"},
        {" \tpadded  ->  http://h/p \r", "padded", "http://h/p"},
        {" -> http://h/gone", "", "http://h/gone"},
        {"song.mp3 -> ", "song.mp3", ""},
        {"no separator http://h", "", ""},
        {"a->b", "", ""},
    };
    TDownLoadsList list;
    for (const auto& c : cases) {
        EXPECT_EQ(list.FileFromURL(c[0]), c[1]) << c[0];
        EXPECT_EQ(list.URLFromFile(c[0]), c[2]) << c[0];
    }
}

TEST(DownLoadsList, LookupsAndRemovalTakeTheFirstExactMatch) {
    TDownLoadsList list;
    for (const char* line : {"one.mp3 -> http://h/u", " -> http://h/u", "two.mp3 -> http://h/u",
                             " -> http://h/v", "no separator"})
        list.TStringList::Add(line);

    EXPECT_EQ(list.AlreadyDownloaded("http://h/u"), "one.mp3");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/U"), "");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/v"), "");
    EXPECT_EQ(list.AlreadyDownloaded(""), "");

    list.RemoveFilelessURL("http://h/u");
    list.RemoveFilelessURL("http://h/U");
    // "no separator" reads as an empty file and an empty URL, so an empty argument would match it
    // if it were not ignored.
    list.RemoveFilelessURL("");
    EXPECT_EQ(Lines(list), (std::vector<QString>{"one.mp3 -> http://h/u", "two.mp3 -> http://h/u",
                                                 " -> http://h/v", "no separator"}));
    EXPECT_FALSE(list.Modified());
}

// A vanished file loses its name but its URL stays. The second vanished record has no URL either,
// so it goes entirely, while a line without a separator is kept and the last record is left as it
// was.
TEST(DownLoadsList, LoadingTidiesTheRecordsOfVanishedFilesButTheLast) {
    QTemporaryDir dir;
    const QString present = dir.filePath("present.mp3");
    WriteTestFile(present, "x");
    const QString gone = dir.filePath("gone");
    const QString file = dir.filePath("list.txt");
    WriteTestFile(file, ("; PELLORAN TOOLS\r\n; header\r\n\r\n" + present + " -> http://h/1\r\n" +
                         gone + "1.mp3 -> http://h/2\r\n" + gone + "2.mp3 -> \r\n" +
                         "no separator\r\n" + gone + "3.mp3 -> http://h/4\r\n")
                            .toUtf8());

    TDownLoadsList list;
    list.LoadFromFile(file);
    EXPECT_EQ(Lines(list), (std::vector<QString>{present + " -> http://h/1", " -> http://h/2",
                                                 "no separator", gone + "3.mp3 -> http://h/4"}));
    EXPECT_FALSE(list.Modified());

    // A missing file leaves the four loaded records in place instead of emptying the list.
    list.LoadFromFile(dir.filePath("missing.txt"));
    EXPECT_EQ(list.Count(), 4);
}

class DownLoadsListUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The command line has to be set before the unit starts, because the list takes its save
        // folder from the program's path.
        SetCommandLine({dir.filePath("Pelloran_version_check")});
        URL_functions_simple_Initialization();
    }
    QString SavedFile() const { return dir.filePath("downloaded_media_files.txt"); }

    QTemporaryDir dir;
};

TEST_F(DownLoadsListUnit, StartsEmptyBesideTheProgramAndWritesNothingUnlessAdded) {
    ASSERT_TRUE(DownLoadsList);
    EXPECT_EQ(DownLoadsList->SaveFolder(), dir.path());
    EXPECT_EQ(DownLoadsList->SaveFilename(), "downloaded_media_files.txt");
    EXPECT_EQ(DownLoadsList->Count(), 0);
    EXPECT_FALSE(DownLoadsList->Modified());

    // Lines changed by loading and removal alone are not saved.
    WriteTestFile(dir.filePath("old.txt"), " -> http://h/u\r\n -> http://h/v\r\n");
    DownLoadsList->LoadFromFile(dir.filePath("old.txt"));
    DownLoadsList->RemoveFilelessURL("http://h/u");
    EXPECT_EQ(DownLoadsList->Count(), 1);
    // There is no TearDown for the unit: each test ends it itself, since what that leaves on disk
    // is being checked.
    URL_functions_simple_Finalization();
    EXPECT_FALSE(DownLoadsList);
    EXPECT_FALSE(QFile::exists(SavedFile()));
}

TEST_F(DownLoadsListUnit, AfterAnAddExitSavesTheWholeListUnderItsFixedName) {
    DownLoadsList->TStringList::Add(" -> http://h/old");
    DownLoadsList->Add("Song.MP3", "http://h/Song.MP3");
    // The end of the unit puts its fixed name back, so this change has no effect on where the list
    // is saved.
    DownLoadsList->SetSaveFilename("elsewhere.txt");
    URL_functions_simple_Finalization();
    EXPECT_FALSE(DownLoadsList);
    QFile saved(SavedFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("; PELLORAN TOOLS\r\n"
                                          "; DOWNLOADED MEDIA FILES\r\n"
                                          "; syntax is filename -> URL\r\n"
                                          "; Use ; or [ to start a comment line\r\n"
                                          "\r\n"
                                          " -> http://h/old\r\n"
                                          "song.mp3 -> http://h/Song.MP3\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath("elsewhere.txt")));
}

} // namespace
